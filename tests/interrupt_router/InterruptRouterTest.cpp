// The interrupt router as a component: built by its factory on a test scheduler, its
// registers reached by a real bus master through its bus slave, its signals by ports of
// the framework, its messages heard on its control port.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Components/CheckpointTestSupport.h"
#include "Components/interrupt_router/Interrupt_Router.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Debug/VESKInterface.h"
#include "Generated/RegisterBusMaster.h"
#include "support/DeviceTestSupport.h"
#include "support/TestScheduler.h"

namespace {

using namespace Interrupt_Router_NS;
using State = fab::Signal::State;
using halvane_test::Line;
using halvane_test::paramsOf;
using halvane_test::printed;

// Entry n is a mask of the interfaces interrupt n may reach: entry 2, 0x3, allows interfaces 0 and
// 1.
constexpr const char* HostDestinations =
    "0x3,0x3,0x3,0x7,0x7,0x7,0x7,0x7,0x7,0x6,0x6,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
// Entry n selects among the destinations of interrupt n: entry 2 is 0x2, so of interfaces 0 and 1
// only interface 1 is driven.
constexpr const char* HostEnables =
    "0x1,0x1,0x2,0x2,0x2,0x2,0x2,0x2,0x2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
// Master ids whose stream id (bits 31:16) is 0, the default rw_access, and 14.
constexpr uint32_t Authorised = 0x00000005;
constexpr uint32_t Intruder = 0x000E0005;

// Leaves out lde_lvl and rw_access, so tests built on it run at the default lockdown level 2 and
// with stream id 0 as the master that has access.
fab::Params hostParams()
{
    return paramsOf({{"ici_dst", HostDestinations}, {"ici_en", HostEnables}, {"num_ici", "3"}, {"num_shd_int", "96"}});
}

// Holds a router with its inputs, its tamper output, its control port and a bus master connected.
// Nothing is reset on construction: a test calls reset() first, which also loads the ici_dst and
// ici_en lists.
struct Router
{
    explicit Router(const fab::Params& params = hostParams())
    {
        Interrupt_Router_Factory* factory = Interrupt_Router_GetFactory();
        router.reset(static_cast<Interrupt_Router*>(factory->instantiate("HostIntrRouter", scheduler.context(), params)));
        factory->dereference();
        // Connected only once the router exists, so what its constructor reports is not recorded
        // here; the test of clamped counts captures standard output around the construction
        // instead.
        control.message.addBinding(fab::memberBinding(this, &Router::onMessage));
        EXPECT_TRUE(control.connectTo(router->findPort("$control"), fab::EdgeLabelPtr()));
        EXPECT_TRUE(resetLine >> router->findPort("reset_signal"));
        EXPECT_TRUE(lockdownLine >> router->findPort("lockdown"));
        // The tamper line is an output of the router, so the router's port stands on the left
        // here, unlike the two inputs above.
        EXPECT_TRUE(router->findPort("tamper_interrupt") >> tamper.port);
        bus = std::make_unique<register_test::BusMaster>(router->findPort("pvbus_s"));
        bus->attributes.masterID = Authorised;
    }
    // Members are destroyed in reverse order of declaration, which would end the tamper line and
    // the control port before the router connected to them. Resetting the bus and then the router
    // here lets both go while the ports and the message list still exist.
    ~Router()
    {
        bus.reset();
        router.reset();
    }

    // Every message must come at level 0; a message at another level fails the test that caused
    // it, with its text.
    void onMessage(const std::string& text, int level)
    {
        EXPECT_EQ(level, 0) << text;
        messages.push_back(text);
    }
    // The line is never set back to Clear. The test that resets twice therefore relies on a second
    // Set taking effect as well.
    void reset() { resetLine.setValue(fab::Signal::Set); }
    void lock(State state) { lockdownLine.setValue(state); }
    // Every interface's output n, recorded.
    std::vector<std::unique_ptr<Line>> watchOutputs(uint32_t n)
    {
        // Connects all MaxInterfaces lines and not just the num_ici in use, so a level sent to an
        // interface beyond the configured ones would be seen. The lines are allocated one by one
        // because a connected port must not move when the vector grows.
        std::vector<std::unique_ptr<Line>> lines;
        for (uint32_t interface = 0; interface < Interrupt_Router::MaxInterfaces; ++interface) {
            lines.push_back(std::make_unique<Line>());
            EXPECT_TRUE(router->findPort("out_interrupts" + std::to_string(interface), int(n)) >> lines.back()->port);
        }
        return lines;
    }
    // Uses a signal of its own for the one level, so a test can reach any input without keeping a
    // port for it.
    void drive(uint32_t n, State state)
    {
        fab::Signal input;
        EXPECT_TRUE(input >> router->findPort("shared_interrupt", int(n)));
        input.setValue(state);
    }
    uint32_t read(uint32_t offset) { return bus->read32(offset); }
    // Drops the bus result; tryWrite() is for tests that tell an abort from an accepted write.
    void write(uint32_t offset, uint32_t value) { bus->write32(offset, value); }
    pv::Tx_Result tryWrite(uint32_t offset, uint32_t value) { return bus->write(offset, value); }
    // Puts the authorised master back after the one read, so the checks that follow do not add
    // violations of their own.
    uint32_t readAs(uint32_t master, uint32_t offset)
    {
        bus->attributes.masterID = master;
        const uint32_t value = read(offset);
        bus->attributes.masterID = Authorised;
        return value;
    }
    // Empties the list as it returns it, so each call sees only the messages since the one before.
    std::vector<std::string> takeMessages() { return std::exchange(messages, {}); }

    // Declared first so that it is destroyed last: the router runs on its context.
    halvane_test::TestScheduler scheduler;
    std::unique_ptr<Interrupt_Router> router;
    fab::FABControlProtocol control;
    fab::Signal resetLine;
    fab::Signal lockdownLine;
    Line tamper;
    std::unique_ptr<register_test::BusMaster> bus;
    std::vector<std::string> messages;
};

// An interface counts as driven once it received any level, Clear included. An input change that
// is not forwarded leaves the line's list empty.
std::vector<uint32_t> driven(const std::vector<std::unique_ptr<Line>>& lines)
{
    std::vector<uint32_t> interfaces;
    for (uint32_t interface = 0; interface < lines.size(); ++interface)
        if (!lines[interface]->levels.empty())
            interfaces.push_back(interface);
    return interfaces;
}

TEST(InterruptRouter, TheFactoryPublishesTheTargetAndItsEightParameters)
{
    Interrupt_Router_Factory* factory = Interrupt_Router_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    halvane_test::expectTargetTexts(*info, {"Interrupt_Router", "2.0.34", "Interrupt_Router Controller IP", "SystemIP"});
    ASSERT_EQ(info->parameterCount, 8u);
    struct Expected
    {
        const char* name;
        int64_t min, max, defaultValue;
        const char* defaultText;
        const char* descriptionStart;
    };
    // In the order of the published ids, which start at 1. The two lists are text parameters, so
    // their numeric limits and default are 0 and the default stands in the text. The maximum
    // published for num_shd_int is 0x10000, above the 428 the router clamps it to.
    const Expected parameters[] = {
        {"rw_access", 0, 32, 0, "", "Stream ID of master with Read Write access"},
        {"ro_access", 0, 32, 0, "", "Stream ID of master"},
        {"num_shd_int", 0, 0x10000, 1, "", "Number of shared interrupts supported"},
        {"num_ici", 2, 16, 3, "", "Number of Interrupt Controllers Interrupt interface"},
        {"ici_dst", 0, 0, 0, "3,3,3,7,7,7,7,7,7,6,6,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
         "Interrupt Controller Destination"},
        {"ici_en", 0, 0, 0, "1,1,1,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
         "Interrupt Controller Enable"},
        {"lde_lvl", 0, 2, 2, "", "Lockdown Extension Level"},
        {"diagnostics", 0, 4, 0, "", "Diagnostics to indicate debug level"},
    };
    for (uint32_t index = 0; index < 8; ++index) {
        const vadedi::VESKParameterInfo_t& record = info->parameterInfo[index];
        const Expected& expected = parameters[index];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(record.id, index + 1);
        EXPECT_STREQ(record.name, expected.name);
        EXPECT_EQ(record.dataType, index == 4 || index == 5 ? vadedi::VESK_PARAM_STRING : vadedi::VESK_PARAM_INT);
        EXPECT_EQ(record.isRunTime, 0u);
        EXPECT_EQ(record.minValue, expected.min);
        EXPECT_EQ(record.maxValue, expected.max);
        EXPECT_EQ(record.defaultValue, expected.defaultValue);
        EXPECT_STREQ(record.defaultString, expected.defaultText);
        // A match at position 0 makes this a test of the beginning only, so the rest of a
        // description may change freely.
        EXPECT_EQ(std::string(record.description).rfind(expected.descriptionStart, 0), 0u) << record.description;
    }
    factory->dereference();
}

TEST(InterruptRouter, WithTheHostsValuesEachSharedInterruptReachesItsEnabledInterfacesOnly)
{
    Router host(paramsOf({{"ici_dst", HostDestinations},
                          {"ici_en", HostEnables},
                          {"num_ici", "3"},
                          {"num_shd_int", "96"},
                          {"diagnostics", "4"}}));
    host.reset();
    // Both counts are held less one: 3 interfaces give 2 in the upper half, 96 interrupts give 95,
    // 0x5F, in the lower.
    EXPECT_EQ(host.read(INT_RTR_CFG_OFFSET), 0x0002005Fu);
    EXPECT_EQ(host.read(INT_RTR_CAP_OFFSET), 2u);
    host.write(SHD_INT_SEL_OFFSET, 2);
    // Interrupt 2 is selected, so the two registers show entry 2 of each list: destinations 0x3,
    // enables 0x2.
    EXPECT_EQ(host.read(SHD_INT_INFO_OFFSET), 0x3u);
    EXPECT_EQ(host.read(SHD_INT_CFG_OFFSET), 0x2u);
    EXPECT_EQ(host.read(SHD_INT_SEL_OFFSET), 2u);

    auto outputs = host.watchOutputs(2);
    // At diagnostics level 4 a line is printed for each of the three interfaces, including those
    // the route 0x2 leaves out; the lines recorded below show which one was really driven.
    EXPECT_EQ(printed([&] { host.drive(2, fab::Signal::Set); }),
              "Interrupt_Router::setOutInterrupts(): ICI: 0, Interrupt Num: 2, Interrupt Route: 0x2, Signal State: Set\n"
              "Interrupt_Router::setOutInterrupts(): ICI: 1, Interrupt Num: 2, Interrupt Route: 0x2, Signal State: Set\n"
              "Interrupt_Router::setOutInterrupts(): ICI: 2, Interrupt Num: 2, Interrupt Route: 0x2, Signal State: Set\n");
    EXPECT_EQ(driven(outputs), std::vector<uint32_t>{1});
    EXPECT_EQ(outputs[1]->levels, std::vector<State>{fab::Signal::Set});

    // A later change of the route forwards nothing; the next input change follows it.
    host.write(SHD_INT_CFG_OFFSET, 0x1);
    EXPECT_EQ(outputs[0]->levels.size(), 0u);
    // Wrapped only to keep the diagnostics out of the test's output; the text is not checked.
    printed([&] { host.drive(2, fab::Signal::Clear); });
    // The new route 0x1 sends the Clear to interface 0. Interface 1 is no longer on the route, so
    // nothing takes back the Set it received before.
    EXPECT_EQ(outputs[0]->levels, std::vector<State>{fab::Signal::Clear});
    EXPECT_EQ(outputs[1]->levels, std::vector<State>{fab::Signal::Set}) << "stays Set";
    EXPECT_TRUE(host.takeMessages().empty());
}

TEST(InterruptRouter, ARouteDrivesExactlyTheInterfacesWhoseBitsItHolds)
{
    Router router(paramsOf({{"ici_dst", "0x7,0x7,0x7,0x7,0x7"}, {"num_ici", "3"}, {"num_shd_int", "8"}}));
    router.reset();
    router.write(SHD_INT_SEL_OFFSET, 4);
    // Bits 0 and 2 lie within the destinations 0x7, so both are kept and interface 1 is skipped.
    router.write(SHD_INT_CFG_OFFSET, 0b101);
    auto outputs = router.watchOutputs(4);
    router.drive(4, fab::Signal::Set);
    EXPECT_EQ(driven(outputs), (std::vector<uint32_t>{0, 2}));

    // Three destinations written with the prefix, two enables: interrupt 2 keeps the
    // enable's reset value and reaches every interface below num_ici.
    Router lists(paramsOf({{"ici_dst", "0x3, 0x3,0x7"}, {"ici_en", "1,0x2"}, {"num_ici", "3"}, {"num_shd_int", "4"}}));
    lists.reset();
    // Destinations AND enables: 0x3 with 1 gives interface 0, 0x3 with 0x2 gives interface 1, and
    // 0x7 with the reset value 15 gives 0x7, all three. The space after the first comma of ici_dst
    // must not upset the reading of the list.
    const std::vector<std::vector<uint32_t>> expected = {{0}, {1}, {0, 1, 2}};
    for (uint32_t n = 0; n < 3; ++n) {
        auto lines = lists.watchOutputs(n);
        lists.drive(n, fab::Signal::Set);
        EXPECT_EQ(driven(lines), expected[n]) << "interrupt " << n;
    }
}

TEST(InterruptRouter, LockdownLocksLdCtrlAndAViolationIsRecordedSignalledAndAborted)
{
    Router router;
    router.reset();
    // Bit 0 does not hold without bit 1: writing 1 leaves 0, while 3 and, at the end of the test,
    // 2 are kept. The value 2 is the state Partial and 3 is Full.
    router.write(LD_CTRL_OFFSET, 1);
    EXPECT_EQ(router.read(LD_CTRL_OFFSET), 0u);
    router.write(LD_CTRL_OFFSET, 3);
    EXPECT_EQ(router.read(LD_CTRL_OFFSET), 3u);
    router.lock(fab::Signal::Set);
    // The lock input shows as bit 2 on top of the state: 3 becomes 7.
    EXPECT_EQ(router.read(LD_CTRL_OFFSET), 7u);
    // The emptiness is tested first because back() needs an element. Whether a reset sends a Clear
    // of its own is left open.
    EXPECT_TRUE(router.tamper.levels.empty() || router.tamper.levels.back() == fab::Signal::Clear);

    EXPECT_EQ(router.tryWrite(LD_CTRL_OFFSET, 0), pv::Tx_Result::ABORT);
    // The refused write aborts on the bus because this register is 1; with 0 it would still be
    // refused and recorded, but answered OK.
    EXPECT_EQ(router.read(INT_RTR_CTRL_OFFSET), 1u);
    EXPECT_EQ(router.read(LD_CTRL_OFFSET), 7u);
    EXPECT_EQ(router.tamper.levels.back(), fab::Signal::Set);
    // Bit 31 marks the record valid, and the low part is the register's offset shifted left by
    // two. The stream id adds nothing, since the authorised master's is 0.
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0x80000040u);
    EXPECT_EQ(router.tryWrite(LD_CTRL_OFFSET, 0), pv::Tx_Result::ABORT);
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0xC0000040u) << "the second only adds the overflow";

    // Writing ones to bits 31 and 30 clears them, and with the record gone the line drops too.
    router.write(INT_RTR_TMP_ST_OFFSET, 0xC0000000);
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0u);
    EXPECT_EQ(router.tamper.levels.back(), fab::Signal::Clear);

    // The lock input going Clear frees LD_CTRL again.
    router.lock(fab::Signal::Clear);
    EXPECT_EQ(router.read(LD_CTRL_OFFSET), 3u);
    router.write(LD_CTRL_OFFSET, 2);
    EXPECT_EQ(router.read(LD_CTRL_OFFSET), 2u);
}

TEST(InterruptRouter, TheTamperRecordIsTheRwAccessMastersAndClearsBitByBit)
{
    Router router;
    router.reset();
    // The other master gets 0 instead of the record, and its attempt becomes a violation itself.
    EXPECT_EQ(router.readAs(Intruder, INT_RTR_TMP_ST_OFFSET), 0u);
    // The stream id stands from bit 10 up: 14 << 10 is 0x3800, and with the shifted offset 0x240
    // and the valid bit the record is 0x80003A40.
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0x80003A40u);
    EXPECT_EQ(router.tamper.levels.back(), fab::Signal::Set);
    router.readAs(Intruder, INT_RTR_TMP_ST_OFFSET);
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0xC0003A40u);

    router.write(INT_RTR_TMP_ST_OFFSET, 0x40000000);
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0x80003A40u) << "only the overflow cleared";
    // Clearing the overflow alone already drops the line, though the record stays valid.
    EXPECT_EQ(router.tamper.levels.back(), fab::Signal::Clear);
    // Sets the overflow again, so that the next write can clear the valid bit alone and leave the
    // overflow standing.
    router.readAs(Intruder, INT_RTR_TMP_ST_OFFSET);
    router.write(INT_RTR_TMP_ST_OFFSET, 0x80000000);
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0u) << "without bit 31 the record reads 0";
    // Read from the register map, since a bus read hides the rest once bit 31 is clear: the
    // overflow, the stream id and the offset are all still stored.
    EXPECT_EQ(router.router->getRegisterMap().value(INT_RTR_TMP_ST_OFFSET), 0x40003A40u);
    router.write(INT_RTR_TMP_ST_OFFSET, 0x0);
    EXPECT_EQ(router.tamper.levels.back(), fab::Signal::Clear);

    // A write by another master is a violation of its own, and a fresh record.
    router.bus->attributes.masterID = Intruder;
    EXPECT_EQ(router.tryWrite(INT_RTR_TMP_ST_OFFSET, 0xC0000000), pv::Tx_Result::ABORT);
    router.bus->attributes.masterID = Authorised;
    // With the valid bit clear, the new violation replaces the whole record. The overflow left
    // over in 0x40003A40 is gone, or this would read 0xC0003A40.
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0x80003A40u);
}

TEST(InterruptRouter, RefusedShapesAbortSilentlyAndChangeNothing)
{
    Router router;
    router.reset();
    uint64_t value = 0;
    // Only aligned accesses of four bytes are accepted. Widths of 2 and 8 and an offset of +2
    // abort without a message or a tamper record, unlike an aligned access to an unknown register,
    // which is reported.
    EXPECT_EQ(router.bus->read(SHD_INT_SEL_OFFSET, value, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(router.bus->write(SHD_INT_SEL_OFFSET, 5, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(router.bus->write(SHD_INT_SEL_OFFSET, 5, 8), pv::Tx_Result::ABORT);
    EXPECT_EQ(router.bus->write(SHD_INT_SEL_OFFSET + 2, 5, 4), pv::Tx_Result::ABORT);
    EXPECT_EQ(router.bus->read(0x46, value, 4), pv::Tx_Result::ABORT);
    EXPECT_EQ(router.read(SHD_INT_SEL_OFFSET), 0u);
    EXPECT_TRUE(router.takeMessages().empty());
    EXPECT_TRUE(router.tamper.levels.empty() || router.tamper.levels.back() == fab::Signal::Clear);

    // Debug accesses through the bus take the same path.
    router.bus->setDebug(true);
    router.write(SHD_INT_SEL_OFFSET, 7);
    EXPECT_EQ(router.read(SHD_INT_SEL_OFFSET), 7u);
    EXPECT_EQ(router.read(CID3_OFFSET), 0xB1u);
}

TEST(InterruptRouter, EveryRefusalIsReportedWithItsOwnText)
{
    using Action = std::function<void(Router&)>;
    // The setup brings a fresh router into the state needed and its messages are dropped; the
    // messages of the action must then match in text, number and order. The level is the text of
    // lde_lvl.
    struct Case
    {
        const char* what;
        const char* lde;
        Action setup;
        Action action;
        std::vector<std::string> messages;
    };
    const Action none = [](Router&) {};
    // The 96 interrupts are numbered 0 to 95, so 96 is the first selection beyond them. The
    // selection itself is accepted; the accesses made through it are what is reported.
    const Action selectBeyond = [](Router& r) { r.write(SHD_INT_SEL_OFFSET, 96); };
    // The state has to be written before the lock input is set, because LD_CTRL refuses writes
    // from then on.
    const Action partialLocked = [](Router& r) {
        r.write(LD_CTRL_OFFSET, 2);
        r.lock(fab::Signal::Set);
    };
    const Action full = [](Router& r) { r.write(LD_CTRL_OFFSET, 3); };
    // Bit 31 is the lock of the selected interrupt, which is interrupt 0 after a reset.
    const Action interruptLocked = [](Router& r) { r.write(SHD_INT_LCTRL_OFFSET, 0x80000000); };
    const Case cases[] = {
        {"invalid read", "2", none, [](Router& r) { r.read(0x44); }, {"Read access error: Invalid address 0x44\n"}},
        {"invalid write", "2", none, [](Router& r) { r.write(0x1000, 1); },
         {"Write access error: Invalid address 0x1000\n"}},
        {"identification write", "2", none, [](Router& r) { r.write(PID0_OFFSET, 1); },
         {"Write access error: Invalid address 0xfe0\n"}},
        {"selection beyond, reads", "2", selectBeyond,
         [](Router& r) {
             EXPECT_EQ(r.read(SHD_INT_INFO_OFFSET), 0u);
             EXPECT_EQ(r.read(SHD_INT_CFG_OFFSET), 0u);
             EXPECT_EQ(r.read(SHD_INT_LCTRL_OFFSET), 0u);
         },
         {"Read error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_info[shd_int_sel.reg_data].reg_data fields are "
          "RAZ/WI\n",
          "Read error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_cfg[shd_int_sel.reg_data].reg_data fields are "
          "RAZ/WI\n",
          "Read error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_lctrl[shd_int_sel.reg_data].reg_data fields are "
          "RAZ/WI\n"}},
        {"selection beyond, writes", "2", selectBeyond,
         [](Router& r) {
             // Three writes but two messages: the one to SHD_INT_INFO is dropped without a word.
             r.write(SHD_INT_INFO_OFFSET, 1);
             r.write(SHD_INT_CFG_OFFSET, 1);
             r.write(SHD_INT_LCTRL_OFFSET, 0x80000000);
         },
         {"Write error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_cfg[shd_int_sel.reg_data].reg_data fields are "
          "RAZ/WI\n",
          "Write error: shd_int_sel.reg_data > NUM_SHD_INT. shd_int_lctrl[shd_int_sel.reg_data].reg_data fields are "
          "RAZ/WI\n"}},
        {"level 0, LD_CTRL read", "0", none, [](Router& r) { EXPECT_EQ(r.read(LD_CTRL_OFFSET), 0u); },
         {"Read error: ld_ctrl.reg_data is reserved when LDE.1 or LDE.2 is not implemented\n"}},
        {"level 0, LD_CTRL write", "0", none, [](Router& r) { r.write(LD_CTRL_OFFSET, 3); },
         {" Lockdown Interface not available for LDE_LVL other than 1 and 2\n"}},
        {"level 0, tamper read", "0", none, [](Router& r) { EXPECT_EQ(r.read(INT_RTR_TMP_ST_OFFSET), 0u); },
         {"Register not available when LDE_LVL is zero\n"}},
        {"level 1, SHD_INT_LCTRL", "1", none,
         [](Router& r) {
             EXPECT_EQ(r.read(SHD_INT_LCTRL_OFFSET), 0u);
             r.write(SHD_INT_LCTRL_OFFSET, 0x80000000);
         },
         {" Shared Interrupt Lockdown Interface not available for LDE_LVL other than two\n"}},
        {"another master reads the record", "2", none, [](Router& r) { r.readAs(Intruder, INT_RTR_TMP_ST_OFFSET); },
         {"Read error: int_rtr_tmp_st.reg_data cannot be accessed by master with ID:\n14\n"}},
        {"another master writes the record", "2", [](Router& r) { r.write(INT_RTR_CTRL_OFFSET, 0); },
         [](Router& r) {
             // The master is not put back, as the router ends with the case. The setup cleared
             // INT_RTR_CTRL, so this violation is reported without aborting the write.
             r.bus->attributes.masterID = Intruder;
             r.write(INT_RTR_TMP_ST_OFFSET, 0);
         },
         {"Write error: int_rtr_tmp_st.reg_data cannot be accessed by master with ID:\n14\n"}},
        {"LD_CTRL locked", "2", partialLocked, [](Router& r) { r.tryWrite(LD_CTRL_OFFSET, 0); },
         {"Write error:ld_ctrl.reg_data.LOCK is not updateable when lockdown state is Partial/Full\n"}},
        {"state Full", "2", full,
         [](Router& r) {
             r.tryWrite(SHD_INT_CFG_OFFSET, 1);
             r.tryWrite(SHD_INT_LCTRL_OFFSET, 0);
         },
         {"Write error: shd_int_cfg[shd_int_sel.reg_data].reg_data cannot be updated when lockdown state is Full\n",
          " Cannot update shd_int_lctrl[shd_int_sel.reg_data].reg_data.LOCK when lockdown state is Full\n"}},
        {"interrupt locked", "2", interruptLocked, [](Router& r) { r.tryWrite(SHD_INT_CFG_OFFSET, 1); },
         {"Write error: shd_int_cfg[shd_int_sel.reg_data].reg_data cannot be updated when "
          "shd_int_lctrl[shd_int_sel.reg_data].reg_data.LOCK is set\n"}},
        {"unlock in Partial", "2",
         [](Router& r) {
             // Once the interrupt is locked, Partial refuses any further write to its lock, even
             // the action's 0x80000000, which would keep it set; the message speaks of unlocking
             // all the same.
             r.write(SHD_INT_LCTRL_OFFSET, 0x80000000);
             r.write(LD_CTRL_OFFSET, 2);
         },
         [](Router& r) { r.tryWrite(SHD_INT_LCTRL_OFFSET, 0x80000000); },
         {" Cannot unlock shd_int_lctrl[shd_int_sel.reg_data].reg_data.LOCK when lockdown state is Partial\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fab::Params params = hostParams();
        params.set("lde_lvl", c.lde);
        Router router(params);
        router.reset();
        c.setup(router);
        // Drops what the setup reported, so that only the action's messages are compared.
        router.takeMessages();
        c.action(router);
        EXPECT_EQ(router.takeMessages(), c.messages);
    }

    // Builds 429 entries, one more than the 428 slots. The limit is the number of slots and not
    // num_shd_int, which is only 4 here.
    std::string list = "1";
    for (int entry = 1; entry < 429; ++entry)
        list += ",1";
    Router tooLong(paramsOf({{"ici_dst", list}, {"num_shd_int", "4"}}));
    tooLong.reset();
    EXPECT_EQ(tooLong.takeMessages(), std::vector<std::string>{"Write error: Array size can be max upto the "
                                                               "NUM_INTERRUPTS\nThe content of the array is "
                                                               "undefined\n"});
    // The whole list is refused, not just its last entry: interrupt 0 keeps the reset value 15
    // instead of 1.
    EXPECT_EQ(tooLong.read(SHD_INT_INFO_OFFSET), 15u) << "the array is left as it was";
}

TEST(InterruptRouter, OnlyPossibleDestinationsAreEnabledAndLockdownOrALockRefusesTheChange)
{
    // A write to the enables is masked by the destinations, 0x6 AND 0x3 being 0x2, whether the
    // lockdown extension is absent or at its highest level.
    for (const char* lde : {"0", "2"}) {
        Router router(paramsOf({{"ici_dst", "0x3"}, {"lde_lvl", lde}}));
        router.reset();
        router.write(SHD_INT_CFG_OFFSET, 0x6);
        EXPECT_EQ(router.read(SHD_INT_CFG_OFFSET), 0x2u) << "level " << lde;
    }

    Router full(paramsOf({{"ici_dst", "0x3"}}));
    full.reset();
    full.write(LD_CTRL_OFFSET, 3);
    EXPECT_EQ(full.tryWrite(SHD_INT_CFG_OFFSET, 0x1), pv::Tx_Result::ABORT);
    // No ici_en was given, so the enable still has its reset value 15. The mask of destinations
    // applies to writes and not to this value, hence the bits beyond 0x3.
    EXPECT_EQ(full.read(SHD_INT_CFG_OFFSET), 15u);
    EXPECT_EQ(full.read(INT_RTR_TMP_ST_OFFSET), 0x80000000u | (SHD_INT_CFG_OFFSET << 2));
    full.write(INT_RTR_CTRL_OFFSET, 0);
    EXPECT_EQ(full.read(INT_RTR_CTRL_OFFSET), 0u) << "Full does not block INT_RTR_CTRL";
    // INT_RTR_CTRL 0 changes only the answer on the bus. The write is still refused, as the enable
    // stays 15, and still recorded, as the overflow bit joins the first record.
    EXPECT_EQ(full.tryWrite(SHD_INT_CFG_OFFSET, 0x1), pv::Tx_Result::OK) << "with INT_RTR_CTRL 0";
    EXPECT_EQ(full.read(SHD_INT_CFG_OFFSET), 15u);
    EXPECT_EQ(full.read(INT_RTR_TMP_ST_OFFSET), 0xC0000000u | (SHD_INT_CFG_OFFSET << 2));

    Router locked;
    locked.reset();
    locked.write(SHD_INT_SEL_OFFSET, 5);
    locked.write(SHD_INT_LCTRL_OFFSET, 0xFFFFFFFF);
    // Of all the bits written only the lock, bit 31, is kept.
    EXPECT_EQ(locked.read(SHD_INT_LCTRL_OFFSET), 0x80000000u);
    EXPECT_EQ(locked.tryWrite(SHD_INT_CFG_OFFSET, 0x1), pv::Tx_Result::ABORT);
    // Still entry 5 of the host's enables, as loaded at the reset.
    EXPECT_EQ(locked.read(SHD_INT_CFG_OFFSET), 0x2u);
    // The lock belongs to one interrupt: interrupt 6 has destinations 0x7, so 0x4 passes both the
    // lock and the mask.
    locked.write(SHD_INT_SEL_OFFSET, 6);
    locked.write(SHD_INT_CFG_OFFSET, 0x4);
    EXPECT_EQ(locked.read(SHD_INT_CFG_OFFSET), 0x4u) << "another interrupt is not locked";
    locked.write(SHD_INT_SEL_OFFSET, 5);
    locked.write(SHD_INT_LCTRL_OFFSET, 0);
    EXPECT_EQ(locked.read(SHD_INT_LCTRL_OFFSET), 0u) << "unlocked while open";
}

TEST(InterruptRouter, PartialBlocksIntRtrCtrlAndUnlockingButNotLocking)
{
    Router router;
    router.reset();
    router.write(SHD_INT_SEL_OFFSET, 1);
    router.write(LD_CTRL_OFFSET, 2);
    router.write(SHD_INT_LCTRL_OFFSET, 0x80000000);
    EXPECT_EQ(router.read(SHD_INT_LCTRL_OFFSET), 0x80000000u) << "locking is allowed";
    EXPECT_EQ(router.tryWrite(SHD_INT_LCTRL_OFFSET, 0), pv::Tx_Result::ABORT);
    EXPECT_EQ(router.read(SHD_INT_LCTRL_OFFSET), 0x80000000u);
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0x80000000u | (SHD_INT_LCTRL_OFFSET << 2));
    // Refused in Partial, although Full lets the same write through, as the test above shows.
    EXPECT_EQ(router.tryWrite(INT_RTR_CTRL_OFFSET, 0), pv::Tx_Result::ABORT);
    EXPECT_EQ(router.read(INT_RTR_CTRL_OFFSET), 1u);
    // The record still names SHD_INT_LCTRL, the first violation; the refused write to INT_RTR_CTRL
    // only adds the overflow.
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0xC0000000u | (SHD_INT_LCTRL_OFFSET << 2));
}

TEST(InterruptRouter, ResetReturnsEveryElementToItsResetValueBeforeLoadingTheLists)
{
    Router router(paramsOf({{"ici_dst", "0x1,0x1"}, {"ici_en", "0x1"}, {"num_shd_int", "8"}}));
    router.reset();
    // Locks each interrupt and leaves the selection at 7, so the checks after the second reset
    // cannot pass on values that never changed.
    for (uint32_t n = 0; n < 8; ++n) {
        router.write(SHD_INT_SEL_OFFSET, n);
        router.write(SHD_INT_LCTRL_OFFSET, 0x80000000);
    }
    router.readAs(Intruder, INT_RTR_TMP_ST_OFFSET);
    router.write(INT_RTR_CTRL_OFFSET, 0);
    router.takeMessages();
    router.reset();
    EXPECT_EQ(router.tamper.levels.back(), fab::Signal::Clear);
    EXPECT_EQ(router.read(SHD_INT_SEL_OFFSET), 0u);
    EXPECT_EQ(router.read(INT_RTR_CTRL_OFFSET), 1u);
    EXPECT_EQ(router.read(INT_RTR_TMP_ST_OFFSET), 0u);
    // Two destinations and one enable were given, so the entries past each list show the reset
    // value 15.
    const uint32_t info[] = {1, 1, 15, 15, 15, 15, 15, 15};
    const uint32_t enabled[] = {1, 15, 15, 15, 15, 15, 15, 15};
    for (uint32_t n = 0; n < 8; ++n) {
        router.write(SHD_INT_SEL_OFFSET, n);
        EXPECT_EQ(router.read(SHD_INT_LCTRL_OFFSET), 0u) << n;
        EXPECT_EQ(router.read(SHD_INT_INFO_OFFSET), info[n]) << n;
        EXPECT_EQ(router.read(SHD_INT_CFG_OFFSET), enabled[n]) << n;
    }
    EXPECT_TRUE(router.takeMessages().empty());
}

TEST(InterruptRouter, CountsBeyondTheSlotsAreClampedAndNothingIndexesPastThem)
{
    // The warnings about the counts are printed during construction, so the capture has to begin
    // before it.
    testing::internal::CaptureStdout();
    Router router(paramsOf({{"num_shd_int", "1000"}, {"num_ici", "20"}, {"ici_dst", "0xFFFF"}}));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("WARNING: num_shd_int is 1000, outside 0 to 428; using 428"), std::string::npos) << output;
    EXPECT_NE(output.find("WARNING: num_ici is 20, outside 2 to 16; using 16"), std::string::npos) << output;
    router.reset();
    // Shows the clamped counts less one: 16 interfaces give 0xF, 428 interrupts give 427, 0x1AB.
    EXPECT_EQ(router.read(INT_RTR_CFG_OFFSET), 0x000F01ABu);

    // The last slot is 427 and 428 is the first number past it, so this pair pins the boundary.
    // The read at 428 and the write at 0xFFFF account for the two messages below.
    router.write(SHD_INT_SEL_OFFSET, 427);
    EXPECT_EQ(router.read(SHD_INT_INFO_OFFSET), 15u);
    router.write(SHD_INT_SEL_OFFSET, 428);
    EXPECT_EQ(router.read(SHD_INT_INFO_OFFSET), 0u);
    router.write(SHD_INT_SEL_OFFSET, 0xFFFF);
    router.write(SHD_INT_CFG_OFFSET, 1);
    EXPECT_EQ(router.takeMessages().size(), 2u);

    auto outputs = router.watchOutputs(63);
    router.drive(63, fab::Signal::Set);
    // 0xFFFF is the largest destination entry accepted, but it keeps only its low four bits, so
    // with 16 interfaces configured just the first four are driven.
    EXPECT_EQ(driven(outputs), (std::vector<uint32_t>{0, 1, 2, 3})) << "15 AND 15";
    for (const uint32_t n : {64u, 100u, 427u})
        router.drive(n, fab::Signal::Set);  // no output: nothing is driven

    testing::internal::CaptureStdout();
    Router refused(paramsOf({{"ici_dst", "0x3,0x10000"}}));
    refused.reset();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused.takeMessages(),
              std::vector<std::string>{"ici_dst: entry 1 is 0x10000, above 0xffff; the list is not loaded\n"});
    // Entries are counted from 0, so the bad one is the second. The good first entry, 0x3, is not
    // loaded either.
    EXPECT_EQ(refused.read(SHD_INT_INFO_OFFSET), 15u);
}

TEST(InterruptRouter, TheDebugTargetShowsTheRegistersAndItsCheckpointRestoresThem)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "router");
    Router saved;
    saved.reset();
    saved.write(SHD_INT_SEL_OFFSET, 2);
    // The lock is set before the state Full, which would refuse it.
    saved.write(SHD_INT_LCTRL_OFFSET, 0x80000000);
    saved.write(LD_CTRL_OFFSET, 3);
    pl::VESKInterface* target = saved.router->getDebugTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getRegisterName(0), "INT_RTR_CTRL");
    // Three arrays of 96 registers follow the first two registers, taking up numbers 2 to 289.
    // Number 290 is therefore the first after them and 291 the tamper record.
    EXPECT_EQ(target->getRegisterName(2), "SHD_INT_INFO[0]");
    EXPECT_EQ(target->getRegisterName(2 + 3 * 96 + 1), "INT_RTR_TMP_ST");
    auto* checkpoint = static_cast<cp::CheckpointInterface*>(
        target->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    ASSERT_NE(checkpoint, nullptr);
    ASSERT_TRUE(checkpoint->saveState(&store));

    Router restored;
    restored.reset();
    ASSERT_TRUE(static_cast<cp::CheckpointInterface*>(restored.router->getDebugTarget()->ObtainInterface(
                    cp::CheckpointInterface::IFNAME(), 0, nullptr))
                    ->restoreState(&store));
    EXPECT_EQ(restored.read(SHD_INT_SEL_OFFSET), 2u);
    EXPECT_EQ(restored.read(SHD_INT_LCTRL_OFFSET), 0x80000000u);
    EXPECT_EQ(restored.read(LD_CTRL_OFFSET), 3u);
    // The state has to work again and not just read back: the restored router refuses the write
    // just as the saved one would.
    EXPECT_EQ(restored.tryWrite(SHD_INT_CFG_OFFSET, 1), pv::Tx_Result::ABORT) << "Full again";
}

// The tamper line after a restore: the level kept beside the registers (Clear, though the
// record is still valid once only its overflow was cleared), or, from a record written
// before the level was kept, the level the record's violation drives (Set).
TEST(InterruptRouter, ARestoredTamperLineIsTheKeptLevelOrFollowsAnOlderRecord)
{
    halvane_test::ScratchDirectory directory;
    Router saved;
    saved.reset();
    // The second read is needed for its overflow. Clearing that bit alone then drops the line
    // while the record stays valid, a level that cannot be worked out from the registers.
    saved.readAs(Intruder, INT_RTR_TMP_ST_OFFSET);
    saved.readAs(Intruder, INT_RTR_TMP_ST_OFFSET);
    saved.write(INT_RTR_TMP_ST_OFFSET, 0x40000000);
    ASSERT_EQ(saved.read(INT_RTR_TMP_ST_OFFSET), 0x80003A40u);
    ASSERT_EQ(saved.tamper.levels.back(), fab::Signal::Clear);
    auto checkpointOf = [](Router& router) {
        return static_cast<cp::CheckpointInterface*>(
            router.router->getDebugTarget()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    };
    {
        // The store lives only in this block, so it has ended before its file is read and
        // rewritten below.
        zav::ZAVStreamInterface store(directory.path(), "router");
        ASSERT_TRUE(checkpointOf(saved)->saveState(&store));
    }
    const std::string record = directory.path() + "/router-root";
    const std::string kept = halvane_test::read_file(record);
    // Without this key in the file there would be nothing for the expression below to remove, and
    // both cases would restore the same text.
    ASSERT_NE(kept.find("\"tamper_interrupt\""), std::string::npos) << kept;
    const struct
    {
        const char* name;
        std::string text;
        fab::Signal::State level;
    } records[] = {
        {"the level kept", kept, fab::Signal::Clear},
        {"an older record", std::regex_replace(kept, std::regex(",?\\s*\"tamper_interrupt\"\\s*:\\s*false"), ""),
         fab::Signal::Set},
    };
    for (const auto& stored : records) {
        SCOPED_TRACE(stored.name);
        // Rewrites the file before a new store is opened on the directory, so each router restores
        // the text of its own case.
        halvane_test::write_file(record, stored.text);
        Router restored;
        restored.reset();
        zav::ZAVStreamInterface store(directory.path(), "router");
        ASSERT_TRUE(checkpointOf(restored)->restoreState(&store)) << stored.text;
        // The line is checked only after this step, which follows the restoring of the registers
        // and sends the outputs their levels.
        cp::driveRestoredOutputs(checkpointOf(restored));
        // The registers are the same in both cases; only the level of the line tells them apart.
        EXPECT_EQ(restored.read(INT_RTR_TMP_ST_OFFSET), 0x80003A40u);
        ASSERT_FALSE(restored.tamper.levels.empty());
        EXPECT_EQ(restored.tamper.levels.back(), stored.level);
    }
}

}  // namespace
