// The counter module on the test scheduler: its frames, its count, its call-back requests,
// its refusals and its checkpoint.

#include <gtest/gtest.h>

#include "Components/CheckpointTestSupport.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "counter/CounterTestSupport.h"

namespace {

using namespace counter_test;

const fab::Params StartAtDefault = paramsOf({{"non_arch_start_at_default", "true"}});

// The clock runs at 1 MHz while CNTFID0 says 100 MHz, yet 250 cycles give 250: the count follows
// the clock, not the register. Writing 12345 there does not disturb it, and 50 more cycles give
// 300. CNTCR starts as 0x101, with the enable in bit 0; bit 8 shows up in CNTSR as 0x100.
TEST(CounterModule, StartedAtDefaultItCountsOnePerClockCycleWhateverTheFrequencyRegisterSays)
{
    Counter counter(StartAtDefault);
    EXPECT_EQ(counter.control32(0x000), 0x101u);
    EXPECT_EQ(counter.control32(0x004), 0x100u);
    EXPECT_EQ(counter.control32(0x020), 100000000u) << "CNTFID0 from base_frequency";
    EXPECT_EQ(counter.client.count(), 0u);
    counter.runCycles(250);
    EXPECT_EQ(counter.client.count(), 250u);
    EXPECT_EQ(counter.readBus.read32(0x000), 250u);
    counter.controlBus.write32(0x020, 12345);
    counter.runCycles(50);
    EXPECT_EQ(counter.controlRead(0x008, 8), 300u);
}

TEST(CounterModule, WithoutStartAtDefaultItStandsStillUntilEnabledAndAResetZeroesARunningCount)
{
    Counter counter;
    EXPECT_EQ(counter.control32(0x000), 0u);
    counter.runCycles(100);
    EXPECT_EQ(counter.client.count(), 0u);
    // The count takes a write only while the counter is disabled, so this must precede the enable.
    // It puts 1 in the upper word, and the seven cycles then carry on from the written value.
    EXPECT_EQ(counter.controlBus.write(0x008, 0x100000000, 8), pv::Tx_Result::OK);
    counter.controlBus.write32(0x000, 1);
    EXPECT_EQ(counter.client.enables, (std::vector<bool>{false, true})) << "announced on every write";
    counter.runCycles(7);
    EXPECT_EQ(counter.controlRead(0x008, 8), 0x100000007u);
    EXPECT_EQ(counter.control32(0x00C), 1u);
    counter.module.reset();
    EXPECT_EQ(counter.client.count(), 0u) << "reset zeroes the count, running or not";
    EXPECT_EQ(counter.control32(0x000), 0u);
}

// Byte reads pick out part of a word, so 0x300 gives 0x03 at offset 1. An 8-byte read at 0x000
// returns CNTCR alone; joined with CNTSR it would be 0x10000000300. The ID parameters pack four
// bytes, most significant first: 0x04050607 shows 0x04 at 0xFD0 and 0x07 at 0xFDC.
TEST(CounterModule, FramesDecodeWordsAndRefuseWhatTheirMapsDoNotTake)
{
    Counter counter(paramsOf({{"cntpidr4567_C", "0x04050607"}, {"cntcidr0123_R", "0x0DF005B1"}}));
    struct Case
    {
        uint64_t offset;
        uint32_t bytes;
        pv::Tx_Result result;
        uint64_t value;
    };
    counter.controlBus.write32(0x000, 0x300);  // bit 8 and a stored bit, disabled
    const Case control[] = {
        {0x001, 1, pv::Tx_Result::OK, 0x03},     // CNTCR bits 15:8
        {0x002, 4, pv::Tx_Result::ABORT, 0},     // not aligned
        {0x000, 8, pv::Tx_Result::OK, 0x300},    // zero-extended, not CNTCR and CNTSR
        {0x004, 4, pv::Tx_Result::OK, 0x100},
        {0xFD0, 4, pv::Tx_Result::OK, 0x04},
        {0xFDC, 4, pv::Tx_Result::OK, 0x07},
        {0x030, 4, pv::Tx_Result::OK, 0},
    };
    for (const Case& c : control)
        EXPECT_EQ(counter.controlRead(c.offset, c.bytes, c.result), c.value) << std::hex << c.offset;
    uint64_t value = 0;
    EXPECT_EQ(counter.readBus.read(0xFF0, value, 4), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x0Du);
    EXPECT_EQ(counter.readBus.write(0x000, 1, 4), pv::Tx_Result::ABORT) << "the read frame is read-only";
    EXPECT_EQ(counter.controlBus.write(0x000, 1, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(counter.controlBus.write(0x010, 1, 8), pv::Tx_Result::ABORT) << "64 bits only at 0x008";
    Counter ignoring(paramsOf({{"readonly_is_WI", "true"}}));
    EXPECT_EQ(ignoring.readBus.write(0x000, 1, 4), pv::Tx_Result::OK);
}

// A refused write is reported through the trace source and leaves the count as it was, but the bus
// still answers OK. The recorder is declared after the counter, so it is destroyed first and
// unregisters while the module still exists.
TEST(CounterModule, WritesOfTheCountOrScaleWhileEnabledAreRefusedWithTheirReasons)
{
    Counter counter(StartAtDefault);
    TextEvents unknown(*counter.module->getDebugTarget(), "ArchMsg.Warning.UnknownBehaviour");
    counter.runCycles(10);
    counter.controlBus.write32(0x00C, 0x5);
    counter.controlBus.write32(0x008, 0x5);
    EXPECT_EQ(counter.controlBus.write(0x008, 0x5, 8), pv::Tx_Result::OK);
    counter.controlBus.write32(0x010, 0x02000000);
    EXPECT_EQ(unknown.texts, (std::vector<std::string>{"a write to CNTCV_LO when counter is enabled",
                                                      "a write to CNTCV_LO when counter is enabled",
                                                      "a write to CNTCV when counter is enabled",
                                                      "a write to CNTSCR when counter is enabled"}));
    EXPECT_EQ(counter.client.count(), 10u);
    EXPECT_EQ(counter.control32(0x010), 0u);
}

// A point already reached is signalled before request() returns and is not queued. Later points
// are kept sorted, duplicates included. From 20, 19 cycles reach 39 and signal nothing; one more
// reaches 40. At 50 both entries leave the queue with one signal. Event requests are counted apart
// from signal requests.
TEST(CounterModule, RequestsAreAnsweredAtOnceWhenReachedAndOtherwiseWhenTheCountGetsThere)
{
    Counter counter(StartAtDefault);
    counter.runCycles(20);
    counter.client.request(20);
    EXPECT_EQ(counter.client.signals, 1u) << "inside the request";
    EXPECT_TRUE(counter.module->signalPoints().empty()) << "nothing queued";
    counter.client.request(50);
    counter.client.request(50);
    counter.client.request(40);
    EXPECT_EQ(counter.module->signalPoints(), (std::vector<uint64_t>{40, 50, 50}));
    counter.runCycles(19);
    EXPECT_EQ(counter.client.signals, 1u);
    counter.runCycles(1);
    EXPECT_EQ(counter.client.signals, 2u);
    EXPECT_EQ(counter.client.seen.back(), 40u);
    counter.runCycles(10);
    EXPECT_EQ(counter.client.signals, 3u) << "one update serves both requests for 50";
    EXPECT_EQ(counter.client.seen.back(), 50u);
    EXPECT_TRUE(counter.module->signalPoints().empty());
    counter.client.requestEvent(55);
    counter.runCycles(5);
    EXPECT_EQ(counter.client.events, 1u);
}

// A disabled counter ignores the 100 clock cycles, so the count is still 0 and the point at 5
// still waits. After the enable it takes five more cycles to get there.
TEST(CounterModule, PendingPointsWaitWhileStoppedAndFireOnceStarted)
{
    Counter counter;
    counter.client.request(5);
    counter.runCycles(100);
    EXPECT_EQ(counter.client.signals, 0u);
    counter.controlBus.write32(0x000, 1);
    counter.runCycles(5);
    EXPECT_EQ(counter.client.signals, 1u);
}

TEST(CounterModule, ACheckpointKeepsThePendingPointsInOrderAndRestoresTheQueue)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "counter");
    {
        // The inner scope destroys this counter before the store is read, so the second counter
        // can get the points from the checkpoint alone.
        Counter saved;
        // Sets bit 8 without the enable bit, so the count stays at 0 and none of the points is
        // used up before saving.
        saved.controlBus.write32(0x000, 0x100);
        for (const uint64_t point : {5, 3, 9})
            saved.client.request(point);
        auto* checkpoint = static_cast<cp::CheckpointInterface*>(
            saved.module->getDebugTarget()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
        ASSERT_NE(checkpoint, nullptr);
        ASSERT_TRUE(checkpoint->saveState(&store));
    }
    std::string saved;
    for (const std::string& entry : directory.entries())
        saved += halvane_test::read_file(directory.file(entry));
    const std::size_t points = saved.find("\"signalcbpoints\"");
    ASSERT_NE(points, std::string::npos) << saved;
    std::string list = saved.substr(points, saved.find(']', points) - points);
    // isspace() is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast.
    list.erase(std::remove_if(list.begin(), list.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
               list.end());
    EXPECT_EQ(list, "\"signalcbpoints\":[3,5,9");

    Counter restored;
    ASSERT_TRUE(static_cast<cp::CheckpointInterface*>(restored.module->getDebugTarget()->ObtainInterface(
                    cp::CheckpointInterface::IFNAME(), 0, nullptr))
                    ->restoreState(&store));
    EXPECT_EQ(restored.module->signalPoints(), (std::vector<uint64_t>{3, 5, 9}));
    EXPECT_EQ(restored.control32(0x004), 0x100u);
}

// The ids equal the positions in the array, and the check of the parameter count keeps the loop
// and index 12 within it. dereference() gives back the factory obtained at the top.
TEST(CounterModule, ItsFactoryPublishesThirteenParametersWithIdsZeroToTwelve)
{
    fab::ComponentFactory* factory = MemoryMappedCounterModule_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* target = factory->getTargetInfo(0u);
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->targetInfo->targetName, "MemoryMappedCounterModule");
    EXPECT_STREQ(target->targetInfo->description, "Memory Mapped Counter Module for Generic Timers");
    ASSERT_EQ(target->parameterCount, 13u);
    for (uint32_t id = 0; id < 13; ++id)
        EXPECT_EQ(target->parameterInfo[id].id, id);
    EXPECT_STREQ(target->parameterInfo[12].name, "has_counter_scaling");
    factory->dereference();
}

// Register numbers run through the control frame first and continue in the read frame. Register 1
// reads 3 after three cycles; writing 9 to it fails because the counter is enabled, the same rule
// the bus applies to the count.
TEST(CounterModule, TheDebugViewShowsBothFramesAndRefusesWhatTheBusWouldRefuse)
{
    Counter counter(StartAtDefault);
    pl::VESKInterface& target = *counter.module->getDebugTarget();
    EXPECT_EQ(target.getRegisterName(0), "CNTCR");
    EXPECT_EQ(target.getRegisterName(2), "CNTCV_HI");
    EXPECT_EQ(target.getRegisterName(18), "CNTCV_LO") << "the read frame's group after the control frame's";
    counter.runCycles(3);
    vadedi::VESKReg_t reg{};
    uint32_t done = 0;
    reg.regNumber = 1;
    ASSERT_EQ(target.VESKRegRead(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(reg.bytes[0], 3u);
    reg.bytes[0] = 9;
    EXPECT_NE(target.VESKRegWrite(1, &reg, &done, true), vadedi::VESK_STATUS_OK) << "the count runs";
}

// The scale is a fixed-point number with 24 fraction bits, so 0x02000000 means 2.0 and 10 cycles
// count 20. Bit 2 of CNTCR switches scaling on (0x5 is enable plus scaling); with 0x1 the same
// scale is ignored and 10 cycles count 10. The scale is written first because CNTSCR refuses
// writes once the counter is enabled.
TEST(CounterModule, ScalingDoublesTheRateOnlyWhileEnabledByScen)
{
    Counter counter(paramsOf({{"has_counter_scaling", "true"}}));
    EXPECT_EQ(counter.control32(0x01C), 1u);
    counter.controlBus.write32(0x010, 0x02000000);
    counter.controlBus.write32(0x000, 0x5);
    counter.runCycles(10);
    EXPECT_EQ(counter.client.count(), 20u);
    Counter unscaled(paramsOf({{"has_counter_scaling", "true"}}));
    unscaled.controlBus.write32(0x010, 0x02000000);
    unscaled.controlBus.write32(0x000, 0x1);
    unscaled.runCycles(10);
    EXPECT_EQ(unscaled.client.count(), 10u);
}

}  // namespace
