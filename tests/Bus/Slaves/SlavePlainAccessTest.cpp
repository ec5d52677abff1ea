// Plain memory and device accesses take a short path through the page. A slave whose
// direct-access trace is being listened to takes the general path for the same accesses;
// both must leave the payload, the storage, the page's records and the device's calls
// alike.

#include <gtest/gtest.h>

#include "Bus/SlaveTestSupport.h"
#include "support/TestScheduler.h"

using namespace slave_test;

namespace {

struct Step
{
    bool read;
    uint64_t address;
    uint32_t width;
    uint32_t beats;
};

// What an access leaves behind that a master or a later access can see.
struct Outcome
{
    pv::Tx_Result result;
    std::vector<uint8_t> data;
    std::vector<uint8_t> results;
    uint32_t currentBeat;
    bool readGrantValid;
    bool writeGrantValid;
    bool readPointer;
    bool writePointer;
    uint16_t pageFlags;

    bool operator==(const Outcome& o) const
    {
        return result == o.result && data == o.data && results == o.results && currentBeat == o.currentBeat &&
               readGrantValid == o.readGrantValid && writeGrantValid == o.writeGrantValid &&
               readPointer == o.readPointer && writePointer == o.writePointer && pageFlags == o.pageFlags;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "result " << o.result.getCode() << " beat " << o.currentBeat << " grants " << o.readGrantValid
               << o.writeGrantValid << " pointers " << o.readPointer << o.writePointer << " flags " << o.pageFlags;
}

Outcome run(Bench& bench, const Step& step, uint8_t seed)
{
    Access access(step.width, step.beats);
    for (size_t i = 0; i < access.data.size(); ++i)
        access.data[i] = uint8_t(seed + i);
    const pv::Tx_Result result =
        step.read ? bench.master.read(step.address, access) : bench.master.write(step.address, access);
    const pv::Payload& payload = access.payload;
    return Outcome{result,
                   access.data,
                   access.results,
                   payload.currentBeat,
                   payload.readGrantValid,
                   payload.writeGrantValid,
                   payload.prefetchReadPtr != nullptr,
                   payload.prefetchWritePtr != nullptr,
                   bench.slave->findExistingPage(step.address)->granule(0).flags};
}

TEST(SlavePlainAccess, LeavesWhatTheGeneralPathLeaves)
{
    Bench plain;
    halvane_test::TestScheduler scheduler;
    Bench general(0, scheduler.context());
    EventRecorder dmi(traceOf(*general.slave), "DMI_BUS_SLAVE");  // a listener sends accesses the long way
    for (Bench* bench : {&plain, &general}) {
        bench->memory(0, 0x3000);
        bench->control.setAccess(0x2000, 0x3000, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_DEVICE);
        bench->control.setFillPattern(0x11111111, 0x22222222);
    }
    const Step steps[] = {
        {true, 0x0100, 4, 1},   // unwritten: the fill, no write pointer yet
        {false, 0x0104, 4, 1},  // the first write gives the page storage of its own
        {true, 0x0100, 8, 1},
        {false, 0x0200, 8, 8},  // bursts
        {true, 0x01F8, 8, 8},
        {true, 0x1FFC, 4, 1},   // the last word of another page
        {false, 0x1000, 1, 3},
        {true, 0x1000, 2, 2},
        {true, 0x2010, 4, 1},   // reads from memory, writes go to the device
        // Every copy size class, written then read back inside a wider window, so a copy
        // that strays past its bytes shows.
        {false, 0x0401, 1, 1},
        {false, 0x0410, 1, 2},
        {false, 0x0420, 8, 2},
        {false, 0x0440, 8, 3},
        {false, 0x0480, 8, 5},
        {false, 0x0500, 16, 4},
        {false, 0x0600, 8, 16},
        {true, 0x0400, 8, 48},
        {true, 0x0440, 8, 3},
        {true, 0x0480, 8, 5},
        {true, 0x0500, 16, 4},
    };
    uint8_t seed = 1;
    for (const Step& step : steps) {
        const Outcome fast = run(plain, step, seed);
        const Outcome slow = run(general, step, seed);
        EXPECT_EQ(fast, slow) << (step.read ? "read @" : "write @") << step.address;
        seed = uint8_t(seed + 0x20);
    }
    EXPECT_FALSE(dmi.events.empty());
    EXPECT_TRUE(plain.device.calls.empty());
}

TEST(SlavePlainAccess, DeviceAccessesLeaveWhatTheGeneralPathLeaves)
{
    Bench plain;
    halvane_test::TestScheduler scheduler;
    Bench general(0, scheduler.context());
    EventRecorder dmi(traceOf(*general.slave), "DMI_BUS_SLAVE");
    struct DeviceStep
    {
        Step step;
        pv::Tx_Result::Code answer;
        bool makesMemory;  // the device turns its page into memory during the call
    };
    const DeviceStep steps[] = {
        {{true, 0x0100, 4, 1}, pv::Tx_Result::OK, false},
        {{false, 0x0104, 4, 1}, pv::Tx_Result::OK, false},
        {{true, 0x0140, 8, 4}, pv::Tx_Result::OK, false},
        {{false, 0x0180, 8, 4}, pv::Tx_Result::OK, false},
        {{true, 0x0100, 4, 1}, pv::Tx_Result::ABORT, false},
        {{false, 0x0104, 1, 1}, pv::Tx_Result::TRANSFAULT, false},
        {{true, 0x0140, 8, 4}, pv::Tx_Result::DECODEABORT, false},
        {{false, 0x0180, 2, 3}, pv::Tx_Result::EXCLUSIVEABORT, false},
        {{true, 0x1100, 4, 1}, pv::Tx_Result::OK, true},
        {{false, 0x1100, 8, 2}, pv::Tx_Result::OK, true},
    };
    uint8_t seed = 1;
    for (const DeviceStep& s : steps) {
        for (Bench* bench : {&plain, &general}) {
            bench->device.answer = s.answer;
            pv::BusSlaveControl& control = bench->control;
            const uint64_t page = s.step.address & ~uint64_t(0xFFF);
            auto toMemory = [&control, page, &s](const pv::Transaction&) {
                if (s.makesMemory)
                    control.setAccess(page, page + 0x1000, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
            };
            bench->device.onRead = toMemory;
            bench->device.onWrite = toMemory;
        }
        // The second time along the channel the first access left at the page.
        for (int round = 0; round < 2; ++round) {
            const Outcome fast = run(plain, s.step, seed);
            const Outcome slow = run(general, s.step, seed);
            EXPECT_EQ(fast, slow) << (s.step.read ? "read @" : "write @") << s.step.address << " answered "
                                  << s.answer << ", round " << round;
            for (Bench* bench : {&plain, &general})
                bench->control.setAccess(0, ~0ul, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_DEVICE);
        }
        seed = uint8_t(seed + 0x20);
    }
    EXPECT_EQ(plain.device.calls, general.device.calls);
    EXPECT_EQ(plain.device.written, general.device.written);
    EXPECT_EQ(plain.device.calls.size(), 2u * 22u) << "one call per beat, each step twice";
}

TEST(SlavePlainAccess, AChangeOfConfigurationReachesChannelsThatServedPlainly)
{
    Bench bench;
    bench.memory(0, 0x1000);
    const Step read{true, 0x0100, 4, 1};
    for (int i = 0; i < 2; ++i)  // the second read takes the plain path
        ASSERT_EQ(run(bench, read, 1).result, pv::Tx_Result(pv::Tx_Result::OK));
    pv::slave_config_t config = bench.slave->getConfig();
    config.acceptedOperations = 0;
    bench.control.configure(&config);
    EXPECT_EQ(run(bench, read, 1).result, pv::Tx_Result(pv::Tx_Result::ABORT));
}

}  // namespace
