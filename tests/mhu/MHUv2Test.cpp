// The message handling unit as a component: built by its factory on a test scheduler,
// both frames reached by real bus masters through their bus slaves, its interrupt
// outputs by ports of the framework, its debug view and trace sources as a debugger and
// a tracer would see them.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Components/mhu/MHUv2.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Generated/RegisterBusMaster.h"
#include "support/DeviceTestSupport.h"
#include "support/TestScheduler.h"

namespace {

using namespace MHUv2NS;
using halvane_test::Line;
using halvane_test::paramsOf;
using halvane_test::printed;
using State = fab::Signal::State;

// Sender offsets.
constexpr uint32_t CH_ST = 0x00, CH_SET = 0x0C, CH_INT_ST = 0x10, CH_INT_CLR = 0x14, CH_INT_EN = 0x18;
constexpr uint32_t MHU_CFG = 0xF80, RESP_CFG = 0xF84, ACCESS_REQUEST = 0xF88, ACCESS_READY = 0xF8C;
constexpr uint32_t INT_ACCESS_STAT = 0xF90, INT_ACCESS_EN = 0xF98, CHCOMB = 0xFA0;
// Receiver offsets.
constexpr uint32_t CH_ST_MSK = 0x04, CH_CLR = 0x08, CH_MSK_ST = 0x10, CH_MSK_SET = 0x14, CH_MSK_CLR = 0x18;
// An offset has meaning only together with its frame: 0x14 is CH_INT_CLR through the sender's
// master but CH_MSK_SET through the receiver's. CH_ST, MHU_CFG and CHCOMB serve both frames.
constexpr uint32_t INT_STAT = 0xF90, INT_CLR = 0xF94, INT_EN = 0xF98;

// The tests compare the whole captured output with these texts, newline included, so an extra or
// missing warning fails as surely as a wrong one.
constexpr const char* Reserved = "WARNING: MHUv2 RegisterInterface : register is Reserved\n";
constexpr const char* Aborted = "WARNING: MHUv2 RegisterInterface : access to register is Aborted\n";

// Channels are 0x20 bytes apart, so channel(3, CH_SET) is 0x60 + 0x0C = 0x6C. With 124 channels
// the last one ends at 0xF80, exactly where MHU_CFG begins.
uint32_t channel(uint32_t n, uint32_t offset)
{
    return n * 0x20 + offset;
}

// A complete unit with a bus master on each frame and recorders on four interrupt outputs. Unless
// a test passes its own parameters it has four channels and minor revision 1, so the sender
// interrupts exist. The scheduler is declared first because the unit is built on its context and
// must be gone before it.
struct Unit
{
    explicit Unit(const fab::Params& params = paramsOf({{"NUM_CH", "4"}, {"minor_revision", "1"}, {"product_id",
                                                                                                    "0x123"}}))
    {
        MHUv2ComponentFactory* factory = MessageHandlingUnitV2_GetFactory();
        unit.reset(static_cast<MessageHandlingUnitV2*>(factory->instantiate("mhu", scheduler.context(), params)));
        // The factory reference is given back as soon as the unit exists; from here on the
        // unique_ptr alone decides how long the unit lives.
        factory->dereference();
        snd = std::make_unique<register_test::BusMaster>(unit->findPort("pvbus_s_snd"));
        rec = std::make_unique<register_test::BusMaster>(unit->findPort("pvbus_s_rec"));
        EXPECT_TRUE(unit->findPort("mhu_irq", 0) >> recIrq0.port);
        EXPECT_TRUE(unit->findPort("mhu_combined_irq") >> recCombined.port);
        // The sender's interrupt ports are bound for revision 0 as well, where they exist but stay
        // silent.
        EXPECT_TRUE(unit->findPort("mhu_snd_irq", 0) >> sndIrq0.port);
        EXPECT_TRUE(unit->findPort("snd_combined_irq") >> sndCombined.port);
    }
    // Left to the members' own order, the Lines would be destroyed before the unit they are
    // connected to. Doing it here takes down the masters, then the unit, while the Lines and the
    // scheduler are still alive.
    ~Unit()
    {
        snd.reset();
        rec.reset();
        unit.reset();
    }

    // The access handshake, done quietly.
    void grantAccess() { snd->write32(ACCESS_REQUEST, 1); }
    // The signal is local to the call and drives only Set, so a test can look at the effects of
    // the reset as soon as this returns.
    void reset(const char* port)
    {
        fab::Signal line;
        EXPECT_TRUE(line >> unit->findPort(port));
        line.setValue(fab::Signal::Set);
    }

    halvane_test::TestScheduler scheduler;
    std::unique_ptr<MessageHandlingUnitV2> unit;
    std::unique_ptr<register_test::BusMaster> snd;
    std::unique_ptr<register_test::BusMaster> rec;
    Line recIrq0, recCombined, sndIrq0, sndCombined;
};

TEST(MessageHandlingUnit, BothFramesIdentifyTheUnitFromItsParameters)
{
    Unit unit;
    struct Case
    {
        uint32_t offset;
        uint32_t value;
    };
    // The parameters show through the identification values. Product id 0x123 is split into 0x23
    // at 0xFE0 and the low digit 1 at 0xFE4, and appears whole in the top twelve bits at 0xFC8.
    // Minor revision 1 gives the last digit of 0x11 at 0xFCC and the 1 in bits 12 to 15 at 0xFC8.
    const Case cases[] = {
        {MHU_CFG, 4},      {INT_ACCESS_EN, 0x4}, {0xFCC, 0x11},       {0xFE0, 0x23},  {0xFE4, 0x51},
        {0xFE8, 0x9},      {0xFD0, 0x2},         {0xFEC, 0},          {0xFF0, 0x0D},  {0xFF4, 0xF0},
        {0xFF8, 0x05},     {0xFFC, 0xB1},        {0xFC8, 0x12301215},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(unit.snd->read32(c.offset), c.offset == INT_ACCESS_EN ? 0x4u : c.value);
        // On the receiver this offset is INT_EN, a different register, so it is checked under that
        // name after the loop.
        if (c.offset != INT_ACCESS_EN) {
            EXPECT_EQ(unit.rec->read32(c.offset), c.value);
        }
    }
    EXPECT_EQ(unit.rec->read32(INT_EN), 0x4u);
    EXPECT_EQ(unit.snd->read32(0xFC8) >> 20, 0x123u);

    // Without the two other parameters the revision is 0 and the product id is left at 0, for
    // which the unit reports part number 0x5E1: 0xE1 in the low byte and 5 in the digit above it.
    Unit older(paramsOf({{"NUM_CH", "2"}}));
    EXPECT_EQ(older.snd->read32(0xFCC), 0x10u);
    EXPECT_EQ(older.snd->read32(0xFC8) & 0xF000, 0u);
    EXPECT_EQ(older.snd->read32(0xFE0), 0xE1u) << "the default part number";
    EXPECT_EQ(older.snd->read32(0xFE4) & 0xF, 0x5u);
}

TEST(MessageHandlingUnit, ChannelRegistersAreReservedOrAbortedUntilTheReceiverGrantsAccess)
{
    Unit unit;
    // Starts at 1 so that the 0 expected afterwards proves that the refused read really delivered
    // a value.
    uint64_t value = 1;
    EXPECT_EQ(printed([&] { EXPECT_EQ(unit.snd->read(CH_ST, value), pv::Tx_Result::OK); }), Reserved);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(printed([&] { unit.snd->write32(CH_SET, 0x1); }), Reserved);
    // RESP_CFG chooses how a blocked channel access is answered. At 0 it completes with OK, zero
    // data and the Reserved warning; at 1 the same access returns ABORT and prints the other text.
    unit.snd->write32(RESP_CFG, 1);
    EXPECT_EQ(printed([&] { EXPECT_EQ(unit.snd->read(CH_ST, value), pv::Tx_Result::ABORT); }), Aborted);
    EXPECT_EQ(printed([&] { EXPECT_EQ(unit.snd->write(CH_SET, 0x1), pv::Tx_Result::ABORT); }), Aborted);
    EXPECT_EQ(unit.rec->read32(CH_ST), 0u) << "nothing was sent while blocked";

    unit.snd->write32(ACCESS_REQUEST, 1);
    EXPECT_EQ(unit.snd->read32(ACCESS_READY), 1u) << "ready when the write returns";
    EXPECT_EQ(printed([&] { EXPECT_EQ(unit.snd->read32(CH_ST), 0u); }), "");
    // Withdrawing the request takes ready away again. RESP_CFG is still 1 from above, so the
    // blocked read now aborts instead of completing as reserved.
    unit.snd->write32(ACCESS_REQUEST, 0);
    EXPECT_EQ(unit.snd->read32(ACCESS_READY), 0u);
    EXPECT_EQ(printed([&] { EXPECT_EQ(unit.snd->read(CH_ST, value), pv::Tx_Result::ABORT); }), Aborted);
}

TEST(MessageHandlingUnit, ADoorbellReachesTheReceiverAndItsClearComesBackWithTheSendersInterrupt)
{
    Unit unit;
    unit.grantAccess();
    // The sender's channel interrupt is enabled first, so that the receiver's clear further down
    // can raise it.
    unit.snd->write32(CH_INT_EN, 1);
    unit.snd->write32(CH_SET, 0x5);
    EXPECT_EQ(unit.snd->read32(CH_ST), 0x5u);
    EXPECT_EQ(unit.rec->read32(CH_ST), 0x5u);
    EXPECT_EQ(unit.rec->read32(CH_ST_MSK), 0x5u);
    // INT_STAT reports 0x4 for the combined channel interrupt, while CHCOMB tells which channel it
    // is: bit 0 for channel 0.
    EXPECT_EQ(unit.rec->read32(INT_STAT), 0x4u);
    EXPECT_EQ(unit.rec->read32(CHCOMB), 0x1u);
    EXPECT_TRUE(unit.recIrq0.set());
    EXPECT_TRUE(unit.recCombined.set());

    // Clears one of the two bits: 0x5 without 0x1 leaves 0x4 in both frames. The receiver's lines
    // are expected to drop although bit 2 is still set, so a partial clear is enough to
    // acknowledge the doorbell.
    unit.rec->write32(CH_CLR, 0x1);
    EXPECT_EQ(unit.snd->read32(CH_ST), 0x4u);
    EXPECT_EQ(unit.rec->read32(CH_ST), 0x4u);
    EXPECT_EQ(unit.rec->read32(CH_ST_MSK), 0x4u);
    EXPECT_TRUE(unit.recIrq0.clear());
    EXPECT_TRUE(unit.recCombined.clear());
    EXPECT_EQ(unit.rec->read32(INT_STAT), 0u);
    EXPECT_TRUE(unit.sndIrq0.set());
    EXPECT_TRUE(unit.sndCombined.set());
    EXPECT_EQ(unit.snd->read32(CH_INT_ST), 1u);
    EXPECT_EQ(unit.snd->read32(CHCOMB), 0x1u);
    EXPECT_EQ(unit.snd->read32(INT_ACCESS_STAT), 0x4u);

    // The act of writing lowers the lines and empties CHCOMB whatever the bits are; only the
    // status bit depends on the value, which is why 0 separates the two effects.
    unit.snd->write32(CH_INT_CLR, 0);
    EXPECT_EQ(unit.snd->read32(CH_INT_ST), 1u) << "a write of 0 leaves the status";
    EXPECT_TRUE(unit.sndIrq0.clear());
    EXPECT_TRUE(unit.sndCombined.clear());
    EXPECT_EQ(unit.snd->read32(CHCOMB), 0u);
}

TEST(MessageHandlingUnit, OnlyTheConfiguredChannelsHaveInterruptLines)
{
    Unit unit;  // four channels
    Line lastRec, lastSnd;
    // Index 3 is the last of four channels counted from 0, so index 4 must have no port. The
    // lookup that returns null is used for the absent ones.
    EXPECT_TRUE(unit.unit->findPort("mhu_irq", 3) >> lastRec.port);
    EXPECT_TRUE(unit.unit->findPort("mhu_snd_irq", 3) >> lastSnd.port);
    EXPECT_EQ(unit.unit->findPortOrNullptr("mhu_irq", 4), nullptr);
    EXPECT_EQ(unit.unit->findPortOrNullptr("mhu_snd_irq", 4), nullptr);

    unit.grantAccess();
    unit.snd->write32(channel(3, CH_INT_EN), 1);
    unit.snd->write32(channel(3, CH_SET), 0x1);
    EXPECT_TRUE(lastRec.set());
    unit.rec->write32(channel(3, CH_CLR), 0x1);
    EXPECT_TRUE(lastRec.clear());
    EXPECT_TRUE(lastSnd.set()) << "the sender's channel interrupt follows the clear";
    EXPECT_TRUE(unit.recIrq0.levels.empty()) << "channel 0 untouched";
}

TEST(MessageHandlingUnit, MasksKeepBitsFromTheChannelInterruptOnly)
{
    Unit unit;
    unit.grantAccess();
    // Masking bit 2 before the doorbell makes 0x5 arrive whole in CH_ST but as 0x5 & ~0x4 = 0x1 in
    // CH_ST_MSK.
    unit.rec->write32(channel(2, CH_MSK_SET), 0x4);
    unit.snd->write32(channel(2, CH_SET), 0x5);
    EXPECT_EQ(unit.rec->read32(channel(2, CH_ST)), 0x5u);
    EXPECT_EQ(unit.rec->read32(channel(2, CH_ST_MSK)), 0x1u);
    // The raw status accumulates, so it stays 0x5. The masked status is computed from this
    // doorbell alone, 0x4 & ~0x4 = 0, and not from the accumulated 0x5, which would have left 0x1.
    unit.snd->write32(channel(2, CH_SET), 0x4);
    EXPECT_EQ(unit.rec->read32(channel(2, CH_ST)), 0x5u);
    EXPECT_EQ(unit.rec->read32(channel(2, CH_ST_MSK)), 0u) << "overwritten by the masked doorbell";
    EXPECT_TRUE(unit.recCombined.set()) << "still raised";

    // With these bits masked, the doorbell 0x1 contributes nothing to the masked status of channel
    // 3, yet its CHCOMB bit is set. Together with channel 2 from above that gives bits 2 and 3, or
    // 0xC.
    unit.rec->write32(channel(3, CH_MSK_SET), 0xFF);
    unit.snd->write32(channel(3, CH_SET), 0x1);
    EXPECT_EQ(unit.rec->read32(CHCOMB), 0xCu) << "a masked doorbell is still recorded";
    // Unmasking removes just the named bits: 0xFF & ~0xF0 = 0x0F.
    unit.rec->write32(channel(3, CH_MSK_CLR), 0xF0);
    EXPECT_EQ(unit.rec->read32(channel(3, CH_MSK_ST)), 0x0Fu);
}

TEST(MessageHandlingUnit, RevisionZeroHasNoSenderInterruptsAndAPlainCombinedInterrupt)
{
    Unit unit(paramsOf({{"NUM_CH", "2"}}));
    unit.grantAccess();
    for (const uint32_t offset : {uint32_t(CH_INT_EN), uint32_t(CHCOMB)})
        EXPECT_EQ(printed([&] { unit.snd->read32(offset); }), Reserved);
    // The receiver's interrupt status, clear and enable registers and CHCOMB belong to revision 1;
    // at revision 0 their offsets answer like unused ones.
    for (const uint32_t offset : {uint32_t(INT_STAT), uint32_t(INT_CLR), uint32_t(INT_EN), uint32_t(CHCOMB)})
        EXPECT_EQ(printed([&] { unit.rec->read32(offset); }), Reserved);
    unit.rec->write32(INT_EN, 0);  // reserved: ignored
    // The combined interrupt must still rise after the write of 0 above, which shows that no
    // enable bit gates it in this revision.
    unit.snd->write32(CH_SET, 0x1);
    EXPECT_TRUE(unit.recCombined.set());
    unit.rec->write32(CH_CLR, 0x1);
    EXPECT_TRUE(unit.recCombined.clear());
    EXPECT_TRUE(unit.sndIrq0.levels.empty());
    // Two channels means 0 and 1, so offset 0x40, where channel 2 would start, is reserved even
    // though access has been granted.
    EXPECT_EQ(printed([&] { unit.snd->read32(channel(2, CH_ST)); }), Reserved) << "no channel 2";
}

TEST(MessageHandlingUnit, NarrowAccessesUseTheirLanesAndBadShapesAbortSilently)
{
    Unit unit;
    unit.grantAccess();
    // Four different bytes, so that a wrong lane shows up. The lowest offset holds the lowest
    // byte: one byte at 1 reads 0x56 and two bytes at 2 read 0x1234.
    unit.snd->write32(CH_SET, 0x12345678);
    uint64_t value = 0;
    EXPECT_EQ(unit.rec->read(0x001, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x56u);
    EXPECT_EQ(unit.rec->read(0x002, value, 2), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(unit.rec->read(0x003, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x12u);
    // An access has to be 1, 2 or 4 bytes wide and aligned to its width. The refused ones are four
    // bytes at 2, eight bytes, and two bytes at 1. Unlike a blocked channel access they print
    // nothing, hence the empty text expected for all four together.
    EXPECT_EQ(printed([&] {
                  EXPECT_EQ(unit.rec->read(0x002, value, 4), pv::Tx_Result::ABORT);
                  EXPECT_EQ(unit.rec->read(0x000, value, 8), pv::Tx_Result::ABORT);
                  EXPECT_EQ(unit.snd->write(0x000, 0, 8), pv::Tx_Result::ABORT);
                  EXPECT_EQ(unit.rec->read(0x001, value, 2), pv::Tx_Result::ABORT);
              }),
              "");

    // A narrow write replaces the whole word: byte 1 of "access_request" holds no bit.
    unit.snd->write(ACCESS_REQUEST + 1, 0x01, 1);
    // The request was 1 since grantAccess. The byte lands in the word as 0x0100, whose bit 0 is
    // clear, so the write withdraws the request and ready falls with it. A narrow write that kept
    // the other bytes would have left both at 1.
    EXPECT_EQ(unit.snd->read32(ACCESS_REQUEST), 0u);
    EXPECT_EQ(unit.snd->read32(ACCESS_READY), 0u);
    // Offset 0x1000 lies past the registers but is no bus error: the read and the write both
    // return OK and warn once each, so the text is expected twice. The first operand is made a
    // std::string because two character pointers cannot be added.
    EXPECT_EQ(printed([&] {
                  EXPECT_EQ(unit.rec->read(0x1000, value, 4), pv::Tx_Result::OK);
                  EXPECT_EQ(unit.rec->write(0x1000, 0x5, 4), pv::Tx_Result::OK);
              }),
              std::string(Reserved) + Reserved);
    EXPECT_EQ(value, 0u);
}

TEST(MessageHandlingUnit, RefusedRegisterWritesChangeNothingAndWriteOnlyRegistersReadZero)
{
    Unit unit;
    unit.grantAccess();
    // ACCESS_READY is read-only to software; had this 0 been stored, the sender would appear
    // locked out.
    unit.snd->write32(ACCESS_READY, 0);
    EXPECT_EQ(unit.snd->read32(ACCESS_READY), 1u);
    unit.rec->write32(INT_CLR, 0xFFFFFFFF);
    EXPECT_EQ(unit.rec->read32(INT_CLR), 0u);
    // The bits go to the channel's status, not into CH_SET, so reading CH_SET back gives 0 and not
    // 0x3.
    unit.snd->write32(CH_SET, 0x3);
    EXPECT_EQ(unit.snd->read32(CH_SET), 0u);
    EXPECT_EQ(unit.rec->read32(CH_CLR), 0u);
}

TEST(MessageHandlingUnit, ResetsReachOnlyTheirFrame)
{
    Unit unit;
    unit.grantAccess();
    unit.snd->write32(CH_SET, 0x3);
    // The sender's reset clears its request and its own view of the channel, but ready stays 1 and
    // the receiver keeps the 0x3. The two frames therefore do not share one status word.
    unit.reset("reset_snd");
    EXPECT_EQ(unit.snd->read32(ACCESS_REQUEST), 0u);
    EXPECT_EQ(unit.snd->read32(ACCESS_READY), 1u);
    EXPECT_EQ(unit.snd->read32(CH_ST), 0u) << "still accessible";
    EXPECT_EQ(unit.rec->read32(CH_ST), 0x3u);

    unit.grantAccess();
    // Resetting the receiver also drops its combined interrupt and takes ready away from the
    // sender. RESP_CFG was never set in this test, so the sender's next channel read is reserved
    // rather than aborted.
    unit.reset("reset_rec");
    EXPECT_EQ(unit.rec->read32(CH_ST), 0u);
    EXPECT_TRUE(unit.recCombined.clear());
    EXPECT_EQ(unit.snd->read32(ACCESS_READY), 0u) << "the receiver went not ready";
    EXPECT_EQ(printed([&] { unit.snd->read32(CH_ST); }), Reserved);
}

TEST(MessageHandlingUnit, TheFactoryPublishesTheTargetAndItsThreeParameters)
{
    // The factory comes with a reference that is returned at the end, after the last use of info,
    // since the target information is obtained through the factory.
    MHUv2ComponentFactory* factory = MessageHandlingUnitV2_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    halvane_test::expectTargetTexts(
        *info, {"MessageHandlingUnitV2", "unreleased", "VANTOR Message Handling Unit v2", "Peripheral"});
    ASSERT_EQ(info->parameterCount, 3u);
    struct Expected
    {
        const char* name;
        int64_t min, max, defaultValue;
        const char* description;
    };
    // The loop also expects a record's id to equal its position here, so reordering the published
    // parameters breaks this test even when the contents are the same.
    const Expected parameters[] = {
        {"NUM_CH", 1, 124, 1, "Number of device channels"},
        {"minor_revision", 0, 1, 0, "MHUv2 minor revision, 0 for v2.0, 1 for v2.1"},
        {"product_id", 0, 4095, 0, "MHUv2 Product ID, MHU Part Number"},
    };
    for (uint32_t index = 0; index < 3; ++index) {
        const vadedi::VESKParameterInfo_t& record = info->parameterInfo[index];
        EXPECT_EQ(record.id, index);
        EXPECT_STREQ(record.name, parameters[index].name);
        EXPECT_EQ(record.dataType, vadedi::VESK_PARAM_INT);
        EXPECT_EQ(record.isRunTime, 0u);
        EXPECT_EQ(record.minValue, parameters[index].min);
        EXPECT_EQ(record.maxValue, parameters[index].max);
        EXPECT_EQ(record.defaultValue, parameters[index].defaultValue);
        EXPECT_STREQ(record.description, parameters[index].description);
        EXPECT_STREQ(record.defaultString, "");
    }
    factory->dereference();
}

TEST(MessageHandlingUnit, ChannelCountsOutsideOneTo124AreClampedWithAWarningNamingTheUnit)
{
    std::unique_ptr<Unit> wide;
    // The warning is printed during construction, so construction has to happen inside the
    // capture. The pointer is declared outside it to keep the unit for the checks that follow.
    EXPECT_EQ(printed([&] { wide = std::make_unique<Unit>(paramsOf({{"NUM_CH", "200"}, {"minor_revision", "1"}})); }),
              "WARNING: mhu: NUM_CH is 200, outside 1 to 124; using 124\n");
    EXPECT_EQ(wide->unit->configuration().NUM_CH, 124u);
    EXPECT_EQ(wide->snd->read32(MHU_CFG), 124u);
    wide->grantAccess();
    wide->snd->write32(channel(123, CH_SET), 0x80000000);
    EXPECT_EQ(wide->rec->read32(channel(123, CH_ST)), 0x80000000u);
    // A CHCOMB word covers 32 channels. Channel 123 is 3 * 32 + 27, so it is found in the fourth
    // word, at +0xC, as bit 27, which is 0x08000000.
    EXPECT_EQ(wide->rec->read32(CHCOMB + 0xC), 0x08000000u);

    // Empty parameters are passed explicitly, since leaving the argument out would give the four
    // channels of the Unit default.
    Unit plain(fab::Params{});
    EXPECT_EQ(plain.snd->read32(MHU_CFG), 1u) << "the published default";
}

// ---------------------------------------------------------------------------------------
// Debug view and trace

std::vector<vadedi::VESKRegInfo_t> registerMap(pl::VESKInterface& view)
{
    uint32_t count = 0;
    // Room for 512 entries is offered, well above the 52 that the test below expects; the call
    // reports how many it filled and the unused tail is cut off.
    std::vector<vadedi::VESKRegInfo_t> registers(512);
    EXPECT_EQ(view.VESKRegGetMap(0, 0, uint32_t(registers.size()), &count, registers.data()),
              vadedi::VESK_STATUS_OK);
    registers.resize(count);
    return registers;
}

TEST(MessageHandlingUnit, TheDebugViewListsTheSendersRegistersThenTheReceiversUnderDefault)
{
    // One channel keeps the list short and the positions used below fixed; more channels would
    // shift the registers that follow them.
    Unit unit(paramsOf({{"NUM_CH", "1"}, {"minor_revision", "1"}}));
    pl::VESKInterface& view = *unit.unit->getDebugView();
    vadedi::VESKRegGroup_t group{};
    uint32_t count = 0;
    ASSERT_EQ(view.VESKRegGetGroups(0, 1, &count, &group), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(group.name, "Default");
    const std::vector<vadedi::VESKRegInfo_t> registers = registerMap(view);
    std::vector<std::string> names;
    for (const vadedi::VESKRegInfo_t& info : registers)
        names.push_back(info.name);
    const std::vector<std::string> sender = {"ch_st", "ch_set", "ch_int_st", "ch_int_clr", "ch_int_en", "mhu_cfg",
                                             "resp_cfg", "access_request", "access_ready", "int_access_stat",
                                             "int_access_clr", "int_access_en"};
    // Fatal, because the next check takes an iterator twelve places into the list.
    ASSERT_GE(names.size(), 2 * sender.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 12), sender);
    EXPECT_EQ(names.size(), 27u + 25u) << "sender 27, receiver 25";
    // The sender's 27 registers take positions 0 to 26, so the receiver's list starts at 27. A
    // name such as "ch_st" occurs in both, and position is what tells them apart.
    EXPECT_EQ(names[27], "ch_st");
    EXPECT_EQ(names[28], "ch_st_msk");
    EXPECT_EQ(registers[1].attribute, vadedi::VESK_REG_WRITE_ONLY);
    EXPECT_EQ(registers[0].attribute, vadedi::VESK_REG_READ_ONLY);
    EXPECT_EQ(registers[6].attribute, vadedi::VESK_REG_READ_WRITE);
    for (const vadedi::VESKRegInfo_t& info : registers)
        EXPECT_EQ(info.bitsWide, 32u) << info.name;

    // Takes a position in the list above and translates it to the register number the view works
    // with. The value is copied out even when the read fails, so a caller must look at the status
    // first.
    auto read = [&](uint32_t index, uint32_t& value) {
        vadedi::VESKReg_t reg{};
        reg.regNumber = registers[index].regNumber;
        uint32_t done = 0;
        const vadedi::VESKReturn_t status = view.VESKRegRead(1, &reg, &done, true);
        std::memcpy(&value, reg.bytes, sizeof value);
        return status;
    };
    // The counterpart of read, with the same positions, so registers[7].name is the register that
    // write(7, ...) changes.
    auto write = [&](uint32_t index, uint32_t value) {
        vadedi::VESKReg_t reg{};
        reg.regNumber = registers[index].regNumber;
        std::memcpy(reg.bytes, &value, sizeof value);
        uint32_t done = 0;
        return view.VESKRegWrite(1, &reg, &done, false);
    };
    uint32_t value = 0;
    EXPECT_EQ(read(1, value), vadedi::VESK_STATUS_GeneralError) << "ch_set is write-only";
    EXPECT_NE(write(8, 1), vadedi::VESK_STATUS_OK) << "access_ready is read-only";
    EXPECT_EQ(unit.snd->read32(ACCESS_READY), 0u);
    // No access has been granted yet, so the same read over the bus would print the Reserved
    // warning; through the debug view it succeeds silently.
    EXPECT_EQ(printed([&] { EXPECT_EQ(read(0, value), vadedi::VESK_STATUS_OK); }), "") << "reserved: no warning";
    // The debugger's write of "access_request" runs the handshake like a bus write.
    EXPECT_EQ(write(7, 1), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(unit.snd->read32(ACCESS_REQUEST), 1u) << registers[7].name;
    EXPECT_EQ(unit.snd->read32(ACCESS_READY), 1u);
    // A channel register written from the debugger is stored but finds no channel.
    EXPECT_EQ(write(4, 0x1), vadedi::VESK_STATUS_OK);
    // The bus can read this channel register only because the debugger's write of "access_request"
    // has already opened the access.
    EXPECT_EQ(unit.snd->read32(CH_INT_EN), 1u);
    EXPECT_EQ(printed([&] { EXPECT_EQ(read(0, value), vadedi::VESK_STATUS_OK); }), "");
}

// Records the OFFSET field of a trace source's events.
struct OffsetRecorder
{
    void attach(ZIVO::v1::ComponentTraceInterface& trace, const char* source)
    {
        // ASSERT_NE needs a function returning void and leaves only this one when it fails: the
        // test carries on with a recorder that receives nothing.
        ZIVO::v1::TraceSource* found = trace.GetTraceSource(source);
        ASSERT_NE(found, nullptr) << source;
        eventClass = found->CreateEventClass(1);
        eventClass->RegisterCallback(&OffsetRecorder::deliver, this);
    }
    // Static because the trace takes a plain function; the recorder itself comes back through
    // user. As its address is what was registered, a recorder must not be moved or destroyed while
    // events can still arrive.
    static void deliver(void* user, const ZIVO::v1::EventClass* events, const ZIVO::v1::EventRecord* record)
    {
        uint64_t offset = 0;
        // Copied byte by byte because the field sits at a byte offset inside the record, which
        // need not be aligned for a 64-bit read.
        std::memcpy(&offset, reinterpret_cast<const unsigned char*>(record) + events->GetValueOffset(0), sizeof offset);
        static_cast<OffsetRecorder*>(user)->offsets.push_back(offset);
    }

    ZIVO::v1::EventClass* eventClass = nullptr;
    std::vector<uint64_t> offsets;
};

TEST(MessageHandlingUnit, FourteenTraceSourcesTellTheAccessesOfEachFrameApart)
{
    Unit unit;
    auto* trace = static_cast<fab::ComponentTrace*>(unit.unit->getDebugView()->ObtainInterface(
        fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr));
    ASSERT_NE(trace, nullptr);
    std::vector<std::string> names;
    for (uint32_t index = 0; index < trace->GetNumOfTraceSources(); ++index)
        names.push_back(trace->GetTraceSource(int32_t(index))->GetName());
    const char* const kinds[] = {"MemoryMapped_Read",
                                 "MemoryMapped_Write",
                                 "ArchMsg.Warning.MemoryMapped_ReadWriteOnlyReg",
                                 "ArchMsg.Warning.MemoryMapped_WriteReadOnlyReg",
                                 "ArchMsg.Warning.MemoryMapped_ReadReserved",
                                 "ArchMsg.Warning.MemoryMapped_WriteReserved",
                                 "ArchMsg.Warning.MemoryMapped_AccessAborted"};
    for (const char* prefix : {"SEND_", "RECV_"})
        for (const char* kind : kinds)
            EXPECT_NE(std::find(names.begin(), names.end(), std::string(prefix) + kind), names.end())
                << prefix << kind;
    // With the 14 different names found above, this count rules out any further or repeated
    // source.
    EXPECT_EQ(names.size(), 14u);

    OffsetRecorder reserved, writes, blocked;
    // Attached before the accesses, so that the events of the block below reach the recorders.
    reserved.attach(*trace, "RECV_ArchMsg.Warning.MemoryMapped_ReadReserved");
    writes.attach(*trace, "SEND_MemoryMapped_Write");
    blocked.attach(*trace, "SEND_ArchMsg.Warning.MemoryMapped_AccessAborted");
    uint64_t value = 0;
    // Used here only to keep the expected warnings out of the test's output; the returned text is
    // dropped.
    printed([&] {
        unit.rec->read(0x1001, value, 1);
        // Access is never granted in this test, so this setting is what turns the next read into
        // an aborted one. Without it the read would count as reserved and the blocked recorder
        // would stay empty.
        unit.snd->write32(RESP_CFG, 1);
        unit.snd->read(CH_ST + 2, value, 2);
    });
    // The events carry the offset as accessed, 0x1001 and not the word at 0x1000. Comparing whole
    // vectors also proves that each recorder got exactly one event, with nothing from the other
    // frame or from other kinds of access.
    EXPECT_EQ(reserved.offsets, std::vector<uint64_t>{0x1001});
    EXPECT_EQ(writes.offsets, std::vector<uint64_t>{RESP_CFG});
    EXPECT_EQ(blocked.offsets, std::vector<uint64_t>{CH_ST + 2});
}

}  // namespace
