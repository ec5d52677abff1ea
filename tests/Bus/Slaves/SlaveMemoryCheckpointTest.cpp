#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Components/CheckpointTestSupport.h"
#include "Framework/Bus/Slaves/SlaveMemoryCheckpoint.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Bus/SlaveTestSupport.h"

using namespace slave_test;

namespace {

// A slave with the device model's checkpoint object on its control port.
struct Checkpointed
{
    explicit Checkpointed(uint64_t size = 0) : bench(size), checkpoint(&component, &bench.control, size, bench.slave)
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

// A host's own store of the stream interface's first revision, which knows only the modes
// of that revision: it passes them to a file store and refuses any other.
class FirstRevisionStore : public cp::StreamInterface
{
public:
    explicit FirstRevisionStore(zav::ZAVStreamInterface& files) : files_(files) {}
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual) override
    {
        if (!name || std::strcmp(name, IFNAME()) != 0 || revision > 0)
            return nullptr;
        if (actual)
            *actual = 0;
        return this;
    }
    int openStream(const char* name, StreamMode mode) override
    {
        return mode <= MODE_APPEND ? files_.openStream(name, mode) : -1;
    }
    int closeStream(int handle) override { return files_.closeStream(handle); }
    int readBuf(int handle, void* buffer, unsigned n) override { return files_.readBuf(handle, buffer, n); }
    int writeBuf(int handle, const void* buffer, unsigned n) override { return files_.writeBuf(handle, buffer, n); }

private:
    zav::ZAVStreamInterface& files_;
};

// A memory restores through a host's store of the first revision: it is not given the mode
// a later revision added.
TEST(SlaveMemoryCheckpoint, AMemoryRestoresThroughAStoreOfTheFirstRevision)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface files(directory.path(), "cp");
    {
        Checkpointed saved;
        saved.bench.master.write32(0x5010, 0x55555555);
        ASSERT_TRUE(saved.save(files)) << ::testing::PrintToString(saved.events.messages);
    }
    FirstRevisionStore host(files);
    Checkpointed restored;
    ASSERT_TRUE(restored.checkpoint.restoreState(&host)) << ::testing::PrintToString(restored.events.messages);
    EXPECT_EQ(restored.bench.master.read32(0x5010), 0x55555555u);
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
        if (pageByPage) {
            ASSERT_TRUE(halvane_test::edit_file(directory.file("cp-root"), "\"size\" : 12288",
                                                "\"size\" : 4096}, {\"base\" : 8192, \"size\" : 4096}, "
                                                "{\"base\" : 12288, \"size\" : 4096"));
        }
        Checkpointed restored;
        ASSERT_TRUE(restored.restore(store)) << ::testing::PrintToString(restored.events.messages);
        for (uint64_t address : {0x1000, 0x2000, 0x3004, 0x5000})
            EXPECT_EQ(restored.bench.master.read32(address), uint32_t(address) | 0xA0000000u) << pageByPage;
        EXPECT_EQ(restored.bench.slave->getPageCount(), 4u) << pageByPage;
    }
}

// Bytes unlike each other at every address, for each seed.
std::string patternAt(uint64_t address, uint64_t n, uint32_t seed)
{
    std::string bytes;
    for (uint64_t at = address; at < address + n; ++at)
        bytes += char(at * 7 + seed * 131 + (at >> 12));
    return bytes;
}

// The slave's bytes from `address` on, through its control port: set, or read.
void fill(Bench& bench, uint64_t address, uint64_t n, uint32_t seed)
{
    const std::string bytes = patternAt(address, n, seed);
    for (uint64_t done = 0; done < n;) {
        unsigned long limit = 0;
        unsigned char* to = bench.control.getWriteStorage(address + done, &limit);
        const uint64_t count = std::min<uint64_t>(n - done, limit - (address + done));
        std::memcpy(to, bytes.data() + done, count);
        done += count;
    }
}
std::string bytesOf(Bench& bench, uint64_t address, uint64_t n)
{
    std::string bytes;
    while (bytes.size() < n) {
        unsigned long limit = 0;
        const uint64_t at = address + bytes.size();
        const unsigned char* from = bench.control.getReadStorage(at, &limit);
        bytes.append(reinterpret_cast<const char*>(from), std::min<uint64_t>(n - bytes.size(), limit - at));
    }
    return bytes;
}

// A page divided into granules, half of it storage the device provides, is saved with the
// pages beside it as one region; its bytes come back into the provided storage and the
// slave's own, and into a fresh slave without it.
TEST(SlaveMemoryCheckpoint, TheGranulesOfADividedPageAreSavedAsOneRegionWithTheirNeighbours)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "cp");
    std::vector<unsigned char> provided(0x800);
    {
        Checkpointed saved;
        saved.bench.control.provideReadWriteStorage(0x2000, 0x2800, provided.data());
        fill(saved.bench, 0x1000, 0x3000, 1);
        ASSERT_TRUE(saved.save(store)) << ::testing::PrintToString(saved.events.messages);
    }
    const std::string root = halvane_test::read_file(directory.file("cp-root"));
    EXPECT_NE(root.find("\"base\" : 4096,\n        \"size\" : 12288"), std::string::npos) << root;
    for (const bool provides : {true, false}) {
        std::vector<unsigned char> restoredProvided(0x800, 9);
        Checkpointed restored;
        if (provides)
            restored.bench.control.provideReadWriteStorage(0x2000, 0x2800, restoredProvided.data());
        ASSERT_TRUE(restored.restore(store)) << ::testing::PrintToString(restored.events.messages);
        EXPECT_EQ(bytesOf(restored.bench, 0x1000, 0x3000), patternAt(0x1000, 0x3000, 1)) << provides;
        const std::string inProvided(restoredProvided.begin(), restoredProvided.end());
        EXPECT_EQ(inProvided, provides ? patternAt(0x2000, 0x800, 1) : std::string(0x800, char(9)));
    }
}

// Ranges of a slave whose page 0x3000 is the device's below 0x3800: whole pages, one page
// alone, the half of that page the slave serves, and last a run of pages longer than the
// store's blocks, whose bytes the restore reads to the record's end without finding it.
struct SavedSpan
{
    uint64_t address;
    uint64_t bytes;
};
const SavedSpan SavedRanges[] = {{0x1000, 0x1000}, {0x3800, 0x800}, {0x5000, 0x1000}, {0x10000, 0x300000}};

void serveHalfPageAtDevice(Checkpointed& slave)
{
    slave.bench.control.setAccess(0x3000, 0x3800, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_DEVICE);
}

// A whole save of a slave holding SavedRanges with bytes of seed 1.
zav::SaveListing saveRanges(const halvane_test::ScratchDirectory& directory)
{
    Checkpointed saved;
    serveHalfPageAtDevice(saved);
    for (const SavedSpan& range : SavedRanges)
        fill(saved.bench, range.address, range.bytes, 1);
    zav::CheckpointSave save(directory.path());
    {
        zav::ZAVStreamInterface store(save, "cp");
        EXPECT_TRUE(saved.save(store)) << ::testing::PrintToString(saved.events.messages);
    }
    EXPECT_TRUE(save.commit());
    zav::SaveListing listing;
    std::string problem;
    EXPECT_TRUE(halvane_test::read_listing(directory.path(), listing, problem)) << problem;
    return listing;
}

// Whole pages and a page's part come back byte for byte, into a fresh slave and over one
// whose pages hold other bytes already.
TEST(SlaveMemoryCheckpoint, EveryByteComesBackIntoAFreshSlaveOrOverWrittenPages)
{
    halvane_test::ScratchDirectory directory;
    const zav::SaveListing listing = saveRanges(directory);
    for (const bool written : {false, true}) {
        Checkpointed restored;
        serveHalfPageAtDevice(restored);
        // Pages that exist before the restore: one alone, the part of the page at 0x3000,
        // pages in the middle of the longest run.
        const SavedSpan existing[] = {{0x1000, 0x1000}, {0x3800, 0x800}, {0x14000, 0x3000}};
        if (written)
            for (const SavedSpan& range : existing)
                fill(restored.bench, range.address, range.bytes, 9);
        zav::ZAVStreamInterface store(directory.path(), "cp", &listing);
        ASSERT_TRUE(restored.restore(store)) << ::testing::PrintToString(restored.events.messages);
        for (const SavedSpan& range : SavedRanges)
            EXPECT_EQ(bytesOf(restored.bench, range.address, range.bytes), patternAt(range.address, range.bytes, 1))
                << std::hex << range.address << (written ? " over written pages" : " into a fresh slave");
    }
}

// Behind a control port that is not a slave's own (a port that passes its calls on), the
// memory gets the restored bytes as copies into the storage that port hands out.
TEST(SlaveMemoryCheckpoint, AMemoryBehindAPortOfAnotherKindGetsTheBytesCopied)
{
    halvane_test::ScratchDirectory directory;
    const zav::SaveListing listing = saveRanges(directory);
    Checkpointed target;
    serveHalfPageAtDevice(target);
    pv::BusSlaveControl relay;
    relay.getWriteStorage.addBinding(bindingOf(target.bench.slave, &pv::BusSlave::getWriteStorage));
    pv::BusSlaveControl control;
    control >> relay;
    PVBusSlaveMemoryCP checkpoint(&target.component, &control);
    zav::ZAVStreamInterface store(directory.path(), "cp", &listing);
    ASSERT_TRUE(checkpoint.restoreState(&store)) << cp::failureReason(&checkpoint);
    for (const SavedSpan& range : SavedRanges)
        EXPECT_EQ(bytesOf(target.bench, range.address, range.bytes), patternAt(range.address, range.bytes, 1))
            << std::hex << range.address;
}

// A record of the listed save that is not as listed, found only once its bytes were read,
// leaves the slave's pages and bytes as they were.
TEST(SlaveMemoryCheckpoint, ARestoreOfADamagedRecordLeavesTheSlaveAsItWas)
{
    halvane_test::ScratchDirectory directory;
    const zav::SaveListing listing = saveRanges(directory);
    std::string data = halvane_test::read_file(directory.file("cp-data"));
    data[data.size() - 3] ^= 0x40;
    halvane_test::write_file(directory.file("cp-data"), data);
    Checkpointed restored;
    fill(restored.bench, 0x1000, 0x1000, 9);
    const size_t pages = restored.bench.slave->getPageCount();
    zav::ZAVStreamInterface store(directory.path(), "cp", &listing);
    EXPECT_FALSE(restored.restore(store));
    ASSERT_FALSE(restored.events.messages.empty());
    EXPECT_NE(restored.events.messages.back().find("Couldn't read from data stream"), std::string::npos);
    EXPECT_NE(store.restore_failure(&restored.checkpoint).find(directory.file("cp-data") + " is not as the save"),
              std::string::npos);
    EXPECT_EQ(restored.bench.slave->getPageCount(), pages);
    EXPECT_EQ(bytesOf(restored.bench, 0x1000, 0x1000), patternAt(0x1000, 0x1000, 9));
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
