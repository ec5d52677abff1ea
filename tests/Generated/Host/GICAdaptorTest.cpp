// The interrupt-controller layout adaptor and the reserved-region responder it is built
// on: the translation table seen through a responder that stands for the controller,
// the reserved holes, and the responder's lists, identification window and failures.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Host/DummyAPB.h"
#include "Platform/Generated/Host/GICAdaptor.h"
#include "support/SettingsParams.h"

namespace {

using IoT_Halvane_2400_NMS::Component__DummyAPB;
using IoT_Halvane_2400_NMS::Component__GIC_adaptor;
using IoT_Halvane_2400_NMS::DummyAPB_GetFactory;
using IoT_Halvane_2400_NMS::GIC_adaptor_GetFactory;

// Both components are built through their factories and driven by a bus master, and the tests
// compare results, values and logged messages. For the adaptor, a second responder takes the
// controller's place and answers each listed offset with a word made from that offset, which makes
// the translation visible. The fixtures start their components on construction and terminate them
// on destruction. Messages pile up in the built component, so a test that compares a whole list
// either starts from a new fixture or clears the list first.
constexpr int Warning = 0;
constexpr int Fatal = -2;

using halvane_test::paramsOfSettings;

using Messages = std::vector<std::pair<std::string, int>>;

// One responder, started with the given "name=value" settings. Starting happens in the
// constructor, so messages about bad settings are already recorded when the test body looks for
// them.
struct Responder
{
    explicit Responder(const std::vector<std::string>& settings)
        : responder(DummyAPB_GetFactory, scheduler, "top:dummy", paramsOfSettings(settings))
    {
        responder.start();
    }
    // The body runs before the members are destroyed, so scheduler and bus still exist while the
    // component terminates.
    ~Responder() { responder.terminate(); }

    // Expects the access to succeed, so tests of aborts call the bus directly. A failure is
    // recorded without ending the test, and the value is cut to 32 bits.
    uint32_t read(uint64_t address, uint32_t bytes = 4)
    {
        uint64_t value = 0;
        EXPECT_EQ(bus.read(address, value, bytes), pv::Tx_Result::OK) << std::hex << address;
        return uint32_t(value);
    }

    // Declaration order is construction order: the responder is given the scheduler, and the bus
    // master needs a port of the finished responder.
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__DummyAPB> responder;
    register_test::BusMaster bus{responder->findPort("pvbus_s")};
};

// The words the stand-in controller answers: each controller offset below reads as
// itself with the top bit set, so a read shows where the adaptor sent it.
const std::vector<uint32_t> ControllerOffsets = {0x1000, 0x1ffc, 0x2000, 0x2ffc, 0x3000, 0x3ffc,
                                                 0x4000, 0x5000, 0x6000, 0x7ffc};

std::string controllerWords()
{
    std::string words = "ram_generic=";
    for (uint32_t offset : ControllerOffsets) {
        char field[32];
        // The space goes in front of each field but the first, which is known by the text still
        // ending in '='. A doubled space would make an empty field, which is fatal at start. Eight
        // address digits give each entry a full 32-bit mask, so an entry answers at its own offset
        // and not at repeats of it.
        std::snprintf(field, sizeof field, "%s%08x:%x", words.back() == '=' ? "" : " ", offset, offset | 0x80000000u);
        words += field;
    }
    return words;
}

struct Adaptor
{
    Adaptor()
        : adaptor(GIC_adaptor_GetFactory, scheduler, "top:gic_adaptor"),
          controller(DummyAPB_GetFactory, scheduler, "top:gic", paramsOfSettings({controllerWords()}))
    {
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(adaptor->findPort("pvbus_out") >> controller->findPort("pvbus_s"));
        adaptor.start();
        controller.start();
    }
    ~Adaptor()
    {
        // Terminated in the reverse of the order in which they were started.
        controller.terminate();
        adaptor.terminate();
    }

    // The two components need the scheduler first, and the bus master needs the adaptor's port, so
    // this order has to stay.
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__GIC_adaptor> adaptor;
    halvane_test::BuiltComponent<Component__DummyAPB> controller;
    register_test::BusMaster bus{adaptor->findPort("pvbus_in")};
};

TEST(GICAdaptor, ControllerPagesAppearAtTheirFramePositions)
{
    struct Case
    {
        uint64_t offset;
        uint32_t controller;
    };
    // Controller pages 1 to 7 sit alternately in the first and the last 4 KiB page of 64 KiB
    // frames 1 to 7. The low 12 bits are kept: 0x2fffc is the last page of frame 2 and becomes
    // 0x2ffc, which reads as 0x80002ffc.
    const Case cases[] = {
        {0x10000, 0x1000}, {0x10ffc, 0x1ffc}, {0x2f000, 0x2000}, {0x2fffc, 0x2ffc}, {0x30000, 0x3000},
        {0x30ffc, 0x3ffc}, {0x4f000, 0x4000}, {0x50000, 0x5000}, {0x6f000, 0x6000}, {0x70ffc, 0x7ffc},
    };
    Adaptor adaptor;
    for (const Case& c : cases) {
        uint64_t value = 0;
        ASSERT_EQ(adaptor.bus.read(c.offset, value), pv::Tx_Result::OK) << std::hex << c.offset;
        EXPECT_EQ(value, c.controller | 0x80000000u) << std::hex << c.offset;
    }
    // An unlisted word would have logged a warning in the controller, so silence confirms that the
    // reads hit listed words.
    EXPECT_TRUE(adaptor.controller.messages.empty());
}

TEST(GICAdaptor, ReservedOffsetsAbortInTheResponderAtTheirHolesOffsetAndTheRestInTheDecoder)
{
    struct Case
    {
        uint64_t offset;
        const char* responderOffset;  // null: the decoder aborts, silently
    };
    // The responder reports the distance from the start of the hole, not the adaptor's offset. The
    // hole after page 0x10000 starts at 0x11000, so 0x2effc is reported as 0x1dffc; the last one
    // starts at 0x71000, so 0x8fffc gives 0x1effc. From 0x90000 on there is no hole and no
    // message.
    const Case cases[] = {
        {0x00000, "0000000000"}, {0x0fffc, "000000fffc"}, {0x11000, "0000000000"}, {0x2effc, "000001dffc"},
        {0x31000, "0000000000"}, {0x71000, "0000000000"}, {0x8fffc, "000001effc"}, {0x90000, nullptr},
        {0xffffc, nullptr},
    };
    Adaptor adaptor;
    for (const Case& c : cases) {
        // Cleared in each round so that the comparison below sees the messages of this one read.
        adaptor.adaptor.messages.clear();
        uint64_t value = 0;
        EXPECT_EQ(adaptor.bus.read(c.offset, value), pv::Tx_Result::ABORT) << std::hex << c.offset;
        // Stays empty for the decoder's aborts, which makes the comparison below a check for
        // silence.
        Messages expected;
        if (c.responderOffset)
            expected = {{std::string("GICv3_reserved_regions: read access to defined APB interface at 0x") +
                             c.responderOffset + " Access to reserved region of emulated-GICv3 memory map\n",
                         Warning}};
        // The responder is a child of the adaptor, so its warnings arrive in the adaptor's list
        // under the child's instance name.
        EXPECT_EQ(adaptor.adaptor.messages, expected) << std::hex << c.offset;
    }
    // No offset reaches the controller's page 0.
    EXPECT_TRUE(adaptor.controller.messages.empty());
}

TEST(GICAdaptor, TheFactoryPublishesTheResponderWithoutWhatTheAdaptorFixes)
{
    fab::ComponentFactory* factory = GIC_adaptor_GetFactory();
    // The decoder's factory publishes no target of its own.
    ASSERT_EQ(factory->getTargetCount(), 2u);
    EXPECT_EQ(factory->getTargetInfo(0u)->instanceName, "");
    EXPECT_EQ(factory->getTargetInfo(1u)->instanceName, "GICv3_reserved_regions");
    const fab::TargetInfo* responder = factory->getTargetInfo("GICv3_reserved_regions");
    // Fatal, because the loop below goes through the pointer.
    ASSERT_NE(responder, nullptr);
    std::vector<std::string> names;
    for (unsigned i = 0; i < responder->parameterCount; ++i)
        names.push_back(responder->parameterInfo[i].name);
    // The order counts too. The names fail and failmsg are absent because the adaptor sets both
    // itself, as the next test shows.
    EXPECT_EQ(names, (std::vector<std::string>{"periphid_24", "periph_framesize", "periphid_generic", "ram_generic",
                                               "warn_once"}));
    factory->dereference();
}

TEST(GICAdaptor, UserValuesForFailAndFailmsgAreReplaced)
{
    halvane_test::TestScheduler scheduler;
    // A setting for the child carries the child's name and a dot; diagnostics has no prefix and
    // goes to the adaptor itself.
    halvane_test::BuiltComponent<Component__GIC_adaptor> adaptor(
        GIC_adaptor_GetFactory, scheduler, "top:gic_adaptor",
        paramsOfSettings({"GICv3_reserved_regions.fail=false", "GICv3_reserved_regions.failmsg=mine", "diagnostics=9"}));
    adaptor.start();
    register_test::BusMaster bus(adaptor->findPort("pvbus_in"));
    uint64_t value = 0;
    // Offset 0x100 lies in the first reserved hole, so nothing has to be connected to the
    // adaptor's output. Had fail=false taken effect, the read would have succeeded with 0.
    EXPECT_EQ(bus.read(0x100, value), pv::Tx_Result::ABORT);
    ASSERT_EQ(adaptor.messages.size(), 1u);
    EXPECT_NE(adaptor.messages[0].first.find("emulated-GICv3"), std::string::npos);
    int64_t diagnostics = 0;
    EXPECT_EQ(adaptor->parameter_read_func(0x10000000, &diagnostics), 0);
    // The requested 9 is not kept; the adaptor reads back 4.
    EXPECT_EQ(diagnostics, 4);
    adaptor.terminate();
}

// ---------------------------------------------------------------------------------------
// The responder on its own

TEST(ReservedRegionResponder, ListedWordsAnswerByTheirMaskAndWritesStayUntilTheNextStart)
{
    // The number of address digits sets the mask. "10" has two digits, so 8 bits are compared:
    // 0x110 & 0xff and 0x1010 & 0xff are both 0x10, and all three addresses answer from one entry.
    Responder responder({"ram_generic=10:5 14:ffffffff"});
    for (uint64_t address : {0x10u, 0x110u, 0x1010u})
        EXPECT_EQ(responder.read(address), 5u) << std::hex << address;
    EXPECT_EQ(responder.read(0x14), 0xFFFFFFFFu);
    EXPECT_EQ(responder.bus.write(0x10, 0x1234), pv::Tx_Result::OK);
    // A reset does not bring back the listed value. The write went to 0x10 and is read at 0x110,
    // so the repeats share one stored word.
    responder.responder.reset();
    EXPECT_EQ(responder.read(0x110), 0x1234u);
    EXPECT_TRUE(responder.responder.messages.empty());
}

TEST(ReservedRegionResponder, UnlistedAccessesWarnOnceUnlessToldOtherwise)
{
    const std::string once = " The 'warn_once' parameter is set, so subsequent warnings will be suppressed.";
    {
        Responder responder({});
        // The two reads use different addresses and still give one warning, so suppression does
        // not go by address. Reads and writes each have their own first warning, and the accesses
        // themselves succeed, reads with 0.
        EXPECT_EQ(responder.read(0x20), 0u);
        EXPECT_EQ(responder.read(0x24), 0u);
        EXPECT_EQ(responder.bus.write(0x28, 0xAB), pv::Tx_Result::OK);
        EXPECT_EQ(responder.bus.write(0x28, 0xAB), pv::Tx_Result::OK);
        EXPECT_EQ(responder.responder.messages,
                  (Messages{{"dummy: read access to defined APB interface at 0x0000000020 not implemented in model." +
                                 once + "\n",
                             Warning},
                            {"dummy: write of 0x000000ab to defined APB interface at 0x0000000028 not implemented in "
                             "model." + once + "\n",
                             Warning}}));
    }
    Responder every({"warn_once=false"});
    every.read(0x20);
    every.read(0x20);
    ASSERT_EQ(every.responder.messages.size(), 2u);
    // The second message is the one that would have been suppressed. It also lacks the sentence
    // about warn_once.
    EXPECT_EQ(every.responder.messages[1].first,
              "dummy: read access to defined APB interface at 0x0000000020 not implemented in model.\n");
}

TEST(ReservedRegionResponder, TheIdentificationWindowRepeatsInEveryPageOrFrame)
{
    const std::string id = "periphid_24=0102030405060708090a0b0c";
    struct Case
    {
        const char* frameSize;
        uint64_t address;
        uint32_t bytes;
        uint32_t value;
    };
    // The 24 digits are twelve bytes, one to a word from 0xFD0: 0xFFC is word (0xFFC - 0xFD0) / 4
    // = 11 and holds 0x0c. With size 4 the window returns every 0x1000; with 64 it sits in the
    // last page of each 0x10000, so 0xFD0 is plain memory map there and reads 0. A byte read at
    // 0xFD1 sees an empty upper lane.
    const Case cases[] = {
        {"4", 0xFD0, 4, 0x01},  {"4", 0x1FD0, 4, 0x01}, {"4", 0x7FD0, 4, 0x01}, {"4", 0xFFC, 4, 0x0c},
        {"4", 0xFD1, 1, 0x00},  {"64", 0xFD0, 4, 0x00}, {"64", 0xFFD0, 4, 0x01}, {"64", 0x1FFFC, 4, 0x0c},
    };
    for (const Case& c : cases) {
        Responder responder({id, std::string("periph_framesize=") + c.frameSize, "warn_once=false"});
        EXPECT_EQ(responder.read(c.address, c.bytes), c.value) << c.frameSize << " " << std::hex << c.address;
    }
}

TEST(ReservedRegionResponder, WithFailEveryAcceptedAccessAbortsWithItsWarning)
{
    // warn_once is left alone here, yet the second access warns again: with fail set there is no
    // suppression and no sentence about it.
    Responder plain({"fail=true"});
    uint64_t value = 0;
    EXPECT_EQ(plain.bus.read(0x1234, value), pv::Tx_Result::ABORT);
    EXPECT_EQ(plain.bus.read(0x1234, value), pv::Tx_Result::ABORT);
    const std::string warning = "dummy: read access to defined APB interface at 0x0000001234 instance not present in "
                                "this model configuration, aborting\n";
    EXPECT_EQ(plain.responder.messages, (Messages{{warning, Warning}, {warning, Warning}}));

    Responder told({"fail=true", "failmsg=gone"});
    EXPECT_EQ(told.bus.write(0x8, 0x5), pv::Tx_Result::ABORT);
    EXPECT_EQ(told.responder.messages,
              (Messages{{"dummy: write of 0x00000005 to defined APB interface at 0x0000000008 gone\n", Warning}}));
    // Too wide, too narrow a write, or misaligned: an abort without a word.
    told.responder.messages.clear();
    EXPECT_EQ(told.bus.read(0x8, value, 8), pv::Tx_Result::ABORT);
    EXPECT_EQ(told.bus.write(0x8, 0x5, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(told.bus.read(0x6, value, 4), pv::Tx_Result::ABORT);
    EXPECT_TRUE(told.responder.messages.empty());
}

TEST(ReservedRegionResponder, BadListsAndIdentificationAreFatalAtStart)
{
    struct Case
    {
        std::vector<std::string> settings;
        std::string fatal;
    };
    // In the first case "fd0" is compared over 12 bits and "0fd0" over 16, so both claim address
    // 0xfd0. The second has two spaces between its fields, and the third is one digit short. In
    // the last, the two settings exclude each other even though address 10 is not in the
    // identification window.
    const Case cases[] = {
        {{"periphid_generic=fd0:1", "ram_generic=0fd0:2"}, "Overlap between fd0/fff and fd0/ffff\n"},
        {{"ram_generic=10:1  14:2"}, "dummy: field '' in a generic-addresses definition has no colon\n"},
        {{"periphid_24=0102030405060708090a0b0"}, "dummy: periph_id string 0102030405060708090a0b0 is not 24 "
                                                  "characters long\n"},
        {{"periphid_24=0102030405060708090a0b0c", "periph_framesize=16"},
         "dummy: periph_framesize value 16 should be 4 or 64\n"},
        {{"periphid_24=0102030405060708090a0b0c", "periph_framesize=4", "periphid_generic=10:1"},
         "dummy: can't use both periphid_24 and periphid_generic\n"},
    };
    for (const Case& c : cases) {
        Responder responder(c.settings);
        // The text is searched for among the recorded messages, with its severity, so further
        // messages beside it do no harm.
        bool found = false;
        for (const auto& message : responder.responder.messages)
            found = found || (message.first == c.fatal && message.second == Fatal);
        EXPECT_TRUE(found) << c.fatal << ::testing::PrintToString(responder.responder.messages);
    }
}

}  // namespace
