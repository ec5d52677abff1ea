#include <gtest/gtest.h>

#include "Components/CheckpointTestSupport.h"
#include "Framework/Bus/Slaves/SlaveMemoryCheckpoint.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Bus/SlaveTestSupport.h"

using namespace slave_test;

namespace {

// A slave with the device model's checkpoint object on its control port.
struct Checkpointed
{
    explicit Checkpointed(uint64_t size = 0) : bench(size), checkpoint(&component, &bench.control, size)
    {
        bench.memory();
        events.attach(component.trace);
    }
    bool save(zav::ZAVStreamInterface& store) { return checkpoint.saveState(&store); }
    bool restore(zav::ZAVStreamInterface& store) { return checkpoint.restoreState(&store); }

    Bench bench;
    halvane_test::TracedComponent component;
    PVBusSlaveMemoryCP checkpoint;
    halvane_test::EventRecorder events;
};

TEST(SlaveMemoryCheckpoint, TouchedPagesAreSavedAsRegionsAndRestoredIntoAFreshSlave)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "cp");
    {
        Checkpointed saved;
        saved.bench.master.write32(0x5010, 0x55555555);
        saved.bench.master.write32(0x1FFC, 0x11111111);
        ASSERT_TRUE(saved.save(store)) << ::testing::PrintToString(saved.events.messages);
    }
    const std::string root = halvane_test::read_file(directory.file("cp-root"));
    EXPECT_NE(root.find("\"base\" : 4096"), std::string::npos) << root;
    EXPECT_LT(root.find("4096"), root.find("20480")) << "the lower page first";
    EXPECT_EQ(halvane_test::read_file(directory.file("cp-data")).size(), 2u * 4096);

    Checkpointed restored;
    ASSERT_TRUE(restored.restore(store)) << ::testing::PrintToString(restored.events.messages);
    EXPECT_EQ(restored.bench.master.read32(0x5010), 0x55555555u);
    EXPECT_EQ(restored.bench.master.read32(0x1FFC), 0x11111111u);
    EXPECT_EQ(restored.bench.slave->getPageCount(), 2u);
}

// Pages that follow each other are one region of the save; a save listing them page by
// page, as earlier ones did, restores the same bytes.
TEST(SlaveMemoryCheckpoint, PagesThatFollowEachOtherAreSavedAsOneRegion)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "cp");
    {
        Checkpointed saved;
        for (uint64_t address : {0x1000, 0x2000, 0x3004, 0x5000})
            saved.bench.master.write32(address, uint32_t(address) | 0xA0000000u);
        ASSERT_TRUE(saved.save(store)) << ::testing::PrintToString(saved.events.messages);
    }
    const std::string root = halvane_test::read_file(directory.file("cp-root"));
    EXPECT_NE(root.find("\"base\" : 4096,\n        \"size\" : 12288"), std::string::npos) << root;
    EXPECT_NE(root.find("\"base\" : 20480,\n        \"size\" : 4096"), std::string::npos) << root;
    for (const bool pageByPage : {false, true}) {
        if (pageByPage)
            ASSERT_TRUE(halvane_test::edit_file(directory.file("cp-root"), "\"size\" : 12288",
                                                "\"size\" : 4096}, {\"base\" : 8192, \"size\" : 4096}, "
                                                "{\"base\" : 12288, \"size\" : 4096"));
        Checkpointed restored;
        ASSERT_TRUE(restored.restore(store)) << ::testing::PrintToString(restored.events.messages);
        for (uint64_t address : {0x1000, 0x2000, 0x3004, 0x5000})
            EXPECT_EQ(restored.bench.master.read32(address), uint32_t(address) | 0xA0000000u) << pageByPage;
        EXPECT_EQ(restored.bench.slave->getPageCount(), 4u) << pageByPage;
    }
}

TEST(SlaveMemoryCheckpoint, ASlaveWithoutStorageSavesNothing)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "cp");
    Checkpointed empty;
    ASSERT_TRUE(empty.save(store));
    EXPECT_EQ(halvane_test::read_file(directory.file("cp-data")), "");
    Checkpointed other;
    other.bench.master.write32(0x10, 3);
    ASSERT_TRUE(other.restore(store));
    EXPECT_EQ(other.bench.master.read32(0x10), 3u);
}

TEST(SlaveMemoryCheckpoint, RestoresRefuseRegionsThatDoNotFitTheSlave)
{
    struct Case
    {
        const char* from;
        const char* to;
        const char* complaint;
    };
    const Case cases[] = {
        {"\"base\" : 4096", "\"base\" : 40960", "does not fit a slave of 0x8000 bytes"},
        {"\"size\" : 4096", "\"size\" : 4096000", "does not fit a slave of 0x8000 bytes"},
        {"\"base\" : 20480", "\"base\" : 4098", "overlaps the one before it"},
    };
    for (const Case& c : cases) {
        halvane_test::ScratchDirectory directory;
        zav::ZAVStreamInterface store(directory.path(), "cp");
        {
            Checkpointed saved(0x8000);
            saved.bench.master.write32(0x1000, 1);
            saved.bench.master.write32(0x5000, 2);
            ASSERT_TRUE(saved.save(store));
        }
        ASSERT_TRUE(halvane_test::edit_file(directory.file("cp-root"), c.from, c.to));
        Checkpointed restored(0x8000);
        EXPECT_FALSE(restored.restore(store));
        ASSERT_FALSE(restored.events.messages.empty());
        EXPECT_NE(restored.events.messages.back().find(c.complaint), std::string::npos)
            << restored.events.messages.back();
        EXPECT_EQ(restored.bench.slave->getPageCount(), 0u) << "nothing is restored";
    }
}

TEST(SlaveMemoryCheckpoint, AShortDataStreamIsAnError)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "cp");
    {
        Checkpointed saved;
        saved.bench.master.write32(0x1000, 1);
        ASSERT_TRUE(saved.save(store));
    }
    halvane_test::write_file(directory.file("cp-data"), std::string(100, 'x'));
    Checkpointed restored;
    EXPECT_FALSE(restored.restore(store));
    ASSERT_FALSE(restored.events.messages.empty());
    EXPECT_NE(restored.events.messages.back().find("Couldn't read from data stream"), std::string::npos);
}

}  // namespace
