#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "networking/VirtioRig.h"

namespace {

using namespace virtio_test;
using virtio_v1::featureMask;

constexpr uint64_t Desc = 0x1000;
constexpr uint64_t Avail = 0x2000;
constexpr uint64_t Used = 0x3000;
constexpr uint16_t N = 8;
constexpr uint64_t Data = 0x8000;

uint64_t features(bool eventIndex)
{
    return featureMask(virtio_v1::F_VERSION_1) | featureMask(virtio_v1::F_RING_INDIRECT_DESC) |
           (eventIndex ? featureMask(virtio_v1::F_RING_EVENT_IDX) : 0);
}

// The transmit queue (slot 1) set up and running under the given features.
struct RunningQueue
{
    explicit RunningQueue(uint64_t accepted = features(false))
        : rig(enabledParams(), ~uint64_t(0)), guest(rig, N, Desc, Avail, Used)
    {
        rig.negotiate(accepted);
        rig.setupModernQueue(1, N, Desc, Avail, Used);
        rig.driverOk();
    }
    VirtQueue& queue() { return rig.device->tx; }
    // Extracts a chain, completes it with `length` and decides on an interrupt.
    void complete(uint32_t length)
    {
        VirtioDevice::RequestBuffer buffer;
        ASSERT_TRUE(queue().extractBuffer(buffer));
        buffer.usedLength = length;
        queue().consumeBuffer(buffer);
        queue().notifyChange();
    }

    VirtioRig rig;
    GuestQueue guest;
};

TEST(VirtioQueue, MalformedChainsStopTheQueueWithNeedsResetAndTheConfigurationInterrupt)
{
    struct Case
    {
        const char* name;
        void (*layout)(GuestQueue&);
        const char* message;
    } const cases[] = {
        {"cycle",
         [](GuestQueue& g) {
             g.descriptor(0, Data, 16, Next, 1);
             g.descriptor(1, Data, 16, Next, 0);
         },
         "Found unexpected loop in descriptor chain"},
        {"next beyond the table", [](GuestQueue& g) { g.descriptor(0, Data, 16, Next, N); },
         "Found invalid descriptor index"},
        {"indirect table too large", [](GuestQueue& g) { g.descriptor(0, Data, 0x100000, Indirect); },
         "Too large indirect descriptor table"},
        {"indirect inside indirect",
         [](GuestQueue& g) {
             g.descriptor(0, Data, 16, Indirect);
             g.rig.put<uint16_t>(Data + 12, Indirect);
             g.rig.put<uint32_t>(Data + 8, 16);
             g.rig.put<uint64_t>(Data, Data + 0x100);
         },
         "Found unexpected indirect descriptor table"},
        {"readable after writable",
         [](GuestQueue& g) {
             g.descriptor(0, Data, 16, Write | Next, 1);
             g.descriptor(1, Data, 16, 0);
         },
         "Writeable buffer not follow readable buffer"},
        {"total overflows",
         [](GuestQueue& g) {
             g.descriptor(0, Data, 0x80000000, Next, 1);
             g.descriptor(1, Data, 0x80000000, 0);
         },
         "Too large data buffer"},
        {"available index more than a ring ahead",
         [](GuestQueue& g) {
             g.descriptor(0, Data, 16, 0);
             g.availIndex = N;
         },
         "Found invalid available ring index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningQueue q;
        c.layout(q.guest);
        q.guest.makeAvailable(0);
        VirtioDevice::RequestBuffer buffer;
        const std::string out = halvane_test::printed([&] { EXPECT_FALSE(q.queue().extractBuffer(buffer)); });
        EXPECT_NE(out.find(std::string("ERROR: board.virtio: <vq1-tx> ") + c.message), std::string::npos) << out;
        EXPECT_EQ(q.queue().state, VirtQueue::Stopped);
        EXPECT_EQ(q.rig.read(Status), 0x4Fu);
        EXPECT_EQ(q.rig.read(InterruptStatus), 3u);
        EXPECT_EQ(q.rig.read(ConfigGeneration), 1u);
        EXPECT_TRUE(q.rig.intr.set());
        // A stopped queue takes nothing more.
        q.guest.descriptor(1, Data, 16, 0);
        q.guest.makeAvailable(1);
        EXPECT_FALSE(q.queue().extractBuffer(buffer));
    }
}

TEST(VirtioQueue, ChainsGatherReadableThenWritableSegmentsThroughIndirectTables)
{
    struct Case
    {
        const char* name;
        uint32_t indirectLength;
        size_t readable;
        size_t writable;
    } const cases[] = {
        {"empty indirect table ends the chain", 0, 1, 0},
        {"table shorter than a descriptor ends the chain", 15, 1, 0},
        {"two descriptors walked from index 0", 32, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningQueue q;
        q.guest.descriptor(0, Data, 100, Next, 3);
        const uint64_t table = Data + 0x400;
        q.rig.put<uint64_t>(table, Data + 0x1000);
        q.rig.put<uint32_t>(table + 8, 50);
        q.rig.put<uint16_t>(table + 12, Next);
        q.rig.put<uint16_t>(table + 14, 1);
        q.rig.put<uint64_t>(table + 16, Data + 0x2000);
        q.rig.put<uint32_t>(table + 24, 60);
        q.rig.put<uint16_t>(table + 28, Write);
        q.guest.descriptor(3, table, c.indirectLength, Indirect);
        q.guest.makeAvailable(0);
        VirtioDevice::RequestBuffer buffer;
        ASSERT_TRUE(q.queue().extractBuffer(buffer));
        EXPECT_EQ(buffer.head, 0u);
        EXPECT_EQ(buffer.readable.segments.size(), c.readable);
        EXPECT_EQ(buffer.writable.segments.size(), c.writable);
        EXPECT_EQ(buffer.writable.total, c.writable ? 60u : 0u);
    }
}

TEST(VirtioQueue, ZeroLengthDescriptorsAddNoSegmentAndDoNotCountAsWritable)
{
    RunningQueue q;
    q.guest.descriptor(0, Data, 0, Write | Next, 1);
    q.guest.descriptor(1, Data, 20, Next, 2);
    q.guest.descriptor(2, Data, 0, 0);
    q.guest.makeAvailable(0);
    VirtioDevice::RequestBuffer buffer;
    ASSERT_TRUE(q.queue().extractBuffer(buffer));
    EXPECT_TRUE(buffer.writable.empty());
    ASSERT_EQ(buffer.readable.segments.size(), 1u);
    EXPECT_EQ(buffer.readable.total, 20u);
}

TEST(VirtioQueue, TheCacheOf128ElementsIsPublishedWhenItFillsAndAtTheNextDecision)
{
    RunningQueue q;
    VirtioDevice::RequestBuffer buffer;
    buffer.head = 5;
    for (int i = 0; i < 128; ++i)
        q.queue().consumeBuffer(buffer);
    EXPECT_EQ(q.guest.usedIndex(), 0u);
    q.queue().consumeBuffer(buffer);
    EXPECT_EQ(q.guest.usedIndex(), 128u);
    EXPECT_EQ(q.guest.usedId(127), 5u);
    q.queue().notifyChange();
    EXPECT_EQ(q.guest.usedIndex(), 129u);
    EXPECT_TRUE(q.rig.intr.set());
}

TEST(VirtioQueue, UsedElementsPutWithFlushReachTheGuestAtOnceAndAFullCacheCanRefuse)
{
    RunningQueue q;
    VirtioDevice::UsedElem batch[3] = {{1, 10}, {2, 20}, {3, 30}};
    q.queue().putUsedRingElement(5, 50, false);
    q.queue().putUsedRingElement(batch, 3, true);
    EXPECT_EQ(q.guest.usedIndex(), 4u);
    EXPECT_EQ(q.guest.usedId(0), 5u);
    EXPECT_EQ(q.guest.usedLength(3), 30u);

    VirtioDevice::UsedElem one{7, 70};
    for (uint32_t i = 0; i < VirtQueue::CacheSize; ++i)
        EXPECT_EQ(q.queue().insertUsedRingCache(&one, false), 1);
    EXPECT_EQ(q.queue().insertUsedRingCache(&one, false), 0);
    EXPECT_EQ(q.guest.usedIndex(), uint16_t(4 + VirtQueue::CacheSize));
    VirtioDevice::UsedElem many[200];
    std::fill(std::begin(many), std::end(many), one);
    EXPECT_EQ(q.queue().insertUsedRingCache(many, 200, false), VirtQueue::CacheSize);
    EXPECT_EQ(q.queue().insertUsedRingCache(many, 200, true), 200u);
}

TEST(VirtioQueue, WithTheEventIndexTheInterruptComesWhenTheUsedIndexPassesUsedEvent)
{
    RunningQueue q(features(true));
    q.guest.setUsedEvent(5);
    for (uint16_t i = 0; i < 6; ++i) {
        q.guest.descriptor(i, Data, 32, Write);
        q.guest.makeAvailable(i);
    }
    for (int decision = 1; decision <= 6; ++decision) {
        q.complete(32);
        EXPECT_EQ(q.rig.read(InterruptStatus), decision == 6 ? 1u : 0u) << "decision " << decision;
    }
    EXPECT_TRUE(q.rig.intr.set());
    EXPECT_EQ(q.guest.usedLength(5), 32u);
}

TEST(VirtioQueue, WhileTheGuestSuppressesInterruptsCompletionsWaitForTheNextDecision)
{
    RunningQueue q;
    q.guest.setAvailFlags(1);
    for (uint16_t i = 0; i < 3; ++i) {
        q.guest.descriptor(i, Data, 8, Write);
        q.guest.makeAvailable(i);
    }
    q.complete(8);
    q.complete(8);
    EXPECT_TRUE(q.rig.intr.levels.empty());
    EXPECT_EQ(q.guest.usedIndex(), 2u);
    q.guest.setAvailFlags(0);
    q.complete(8);
    EXPECT_TRUE(q.rig.intr.set());
}

TEST(VirtioQueue, KickNotificationsFollowTheUsedFlagsOrTheAvailEvent)
{
    RunningQueue plain;
    plain.queue().enableKickNotify(false);
    EXPECT_EQ(plain.guest.usedFlags(), 1u);
    plain.queue().enableKickNotify(true);
    EXPECT_EQ(plain.guest.usedFlags(), 0u);

    RunningQueue indexed(features(true));
    indexed.guest.descriptor(0, Data, 8, 0);
    indexed.guest.makeAvailable(0);
    VirtioDevice::RequestBuffer buffer;
    ASSERT_TRUE(indexed.queue().extractBuffer(buffer));
    EXPECT_EQ(indexed.guest.availEvent(), 1u);
    EXPECT_TRUE(indexed.queue().isAvailRingEmpty(false));
    indexed.guest.makeAvailable(0);
    EXPECT_TRUE(indexed.queue().isAvailRingEmpty(false));
    EXPECT_FALSE(indexed.queue().isAvailRingEmpty(true));
}

TEST(VirtioQueue, APutBackChainComesBackAtTheNextExtraction)
{
    RunningQueue q;
    q.guest.descriptor(2, Data, 8, 0);
    q.guest.descriptor(4, Data, 8, 0);
    q.guest.makeAvailable(2);
    q.guest.makeAvailable(4);
    VirtioDevice::RequestBuffer first;
    ASSERT_TRUE(q.queue().extractBuffer(first));
    q.queue().putbackBuffer(first);
    VirtioDevice::RequestBuffer again;
    ASSERT_TRUE(q.queue().extractBuffer(again));
    EXPECT_EQ(again.head, 2u);
}

TEST(VirtioQueue, ASecondSetUpIsRefusedAndKeepsTheFirstAddresses)
{
    RunningQueue q;
    const std::string out =
        halvane_test::printed([&] { q.rig.device->setupQueue(1, 0x5000, 0x6000, 0x7000, N); });
    EXPECT_NE(out.find("WARNING: board.virtio: <vq1-tx> Setup the queue more than once, ignored"), std::string::npos)
        << out;
    EXPECT_EQ(q.queue().descAddress, Desc);
}

TEST(VirtioQueue, LegacyRingsFollowTheBaseWithTheUsedRingAligned)
{
    struct Case
    {
        uint32_t alignment;
        uint64_t used;
    } const cases[] = {
        {0, 0x5000},  // no alignment given: the legacy page
        {4096, 0x5000},
        {64, 0x40C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        VirtioRig rig(enabledParams("legacy"), ~uint64_t(0));
        rig.write(GuestPageSize, 4096);
        rig.write(QueueSel, 1);
        rig.write(QueueNum, N);
        rig.write(QueueAlign, c.alignment);
        rig.write(QueuePFN, 4);
        const VirtQueue& queue = rig.device->tx;
        EXPECT_EQ(queue.descAddress, 0x4000u);
        EXPECT_EQ(queue.availAddress, 0x4000u + 16 * N);
        EXPECT_EQ(queue.usedAddress, c.used);
        EXPECT_EQ(rig.read(QueuePFN), 4u);
        EXPECT_EQ(rig.read(QueueNumMax), 0u);
    }
}

TEST(VirtioQueue, SetUpFailsForMissingRingsAndSize)
{
    struct Case
    {
        uint16_t size;
        uint64_t desc;
        uint64_t avail;
        uint64_t used;
        const char* message;
    } const cases[] = {
        {0, Desc, Avail, Used, "Ring size is not specified"},
        {N, 0, Avail, Used, "Fail to setup descriptor table"},
        {N, Desc, 0, Used, "Fail to setup available ring"},
        {N, Desc, Avail, 0, "Fail to setup used ring"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        VirtioRig rig(enabledParams(), ~uint64_t(0));
        const std::string out =
            halvane_test::printed([&] { rig.device->setupQueue(0, c.desc, c.avail, c.used, c.size); });
        EXPECT_NE(out.find(std::string("<vq0-rx> ") + c.message), std::string::npos) << out;
        EXPECT_EQ(rig.device->rx.state, VirtQueue::Stopped);
    }
}

}  // namespace
