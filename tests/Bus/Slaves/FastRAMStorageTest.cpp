#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Bus/Slaves/FastRAM.h"

namespace {

using FastRAM::BusMaster;
using FastRAM::Storage40;

constexpr uint64_t SLAB = 0x4000000;
constexpr uint64_t PAGE = 0x1000;

// Host memory of `size` bytes that answers probes for bus addresses from `busBase` on,
// and records every callback it gets.
class MemoryMaster : public FastRAM::DMI::Master
{
public:
    MemoryMaster(uint64_t busBase, uint64_t size) : busBase_(busBase), size_(size)
    {
        fastRAMEnabled = true;
        memory_ = static_cast<uint8_t*>(fab::mmap::map(size, fab::mmap::ReadWrite));
    }
    ~MemoryMaster() override
    {
        leaveList();
        fab::mmap::unmap(memory_, size_);
    }

    uint8_t* FastRAM_obtainDMI(uint64_t address, uint64_t size) override
    {
        if (size == SLAB)
            ++slabProbes;
        if (address < busBase_ || address - busBase_ >= size_)
            return nullptr;
        return memory_ + (address - busBase_);
    }
    void FastRAM_revokeReadDMI(uint64_t address, uint64_t size) override { readRevocations.push_back({address, size}); }
    void FastRAM_revokeWriteDMI(uint64_t address, uint64_t size) override
    {
        writeRevocations.push_back({address, size});
    }

    uint8_t* memory() const { return memory_; }

    struct Call
    {
        uint64_t address, size;
        bool operator==(const Call& other) const { return address == other.address && size == other.size; }
    };
    unsigned slabProbes = 0;
    std::vector<Call> readRevocations;
    std::vector<Call> writeRevocations;

private:
    uint64_t busBase_;
    uint64_t size_;
    uint8_t* memory_;
};

struct Notified : FastRAM::CallBack::EventNotification
{
    void FastRAM_notifyEvent() override { ++calls; }
    unsigned calls = 0;
};

struct Record : ::testing::Test
{
    std::unique_ptr<BusMaster> record = std::make_unique<BusMaster>();

    std::string writeFile(const std::string& text)
    {
        const std::string path = ::testing::TempDir() + "fastram_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg";
        std::ofstream(path) << text;
        return path;
    }
    std::string stdoutOf(const std::string& text)
    {
        const std::string path = writeFile(text);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(record->readConfiguration(path.c_str()));
        return ::testing::internal::GetCapturedStdout();
    }
    void openMonitor(uint64_t address, uint32_t width, bool nonSecure, uint64_t unread)
    {
        FastRAM::MonitorEntry& entry = record->monitors[record->openMonitorCount.load()];
        entry = FastRAM::MonitorEntry{unread, address, width, uint8_t(nonSecure), {}, unread, unread};
        record->openMonitorCount.fetch_add(1);
    }
};

TEST_F(Record, ConfigurationLinesTraceAsTheyApply)
{
    const std::string out = stdoutOf("# memories of the board\nT\nM ALL\nM cpu\n+ 0 4000000\n= 80000000 100000000 "
                                     "4000000\nS\n- 0 4000000\nQ\n+ 4000000 4000000\n");
    EXPECT_EQ(out,
              "FastRAM: CONSTRUCTED\n"
              "FastRAM: Address space size = 40 bits\n"
              "FastRAM: Slab size          = 64 Mb\n"
              "FastRAM: Page size          = 4 kb\n"
              "FastRAM: Singleton size     = 147 kb\n"
              "FastRAM: Default GlobalMonitor configuration...\n"
              "FastRAM:   GlobalMonitor.number_of_monitors                             = 16\n"
              "FastRAM:   GlobalMonitor.log2_granule_size                              = 6\n"
              "FastRAM:   GlobalMonitor.match_secure_state                             = true\n"
              "FastRAM:   GlobalMonitor.match_access_width                             = false\n"
              "FastRAM:   GlobalMonitor.apply_access_width_criteria_to_non_excl_stores = true\n"
              "FastRAM:   GlobalMonitor.clear_on_stex_success                          = true\n"
              "FastRAM:   GlobalMonitor.clear_on_stex_address_mismatch                 = true\n"
              "FastRAM:   GlobalMonitor.clear_on_store_from_same_master                = false\n"
              "FastRAM:   GlobalMonitor.clear_on_atomic_from_same_master               = true\n"
              "FastRAM: Enable ALL masters\n"
              "FastRAM: Enable masters with an id containing 'cpu'\n"
              "FastRAM: Add range 0x00_00000000...00_03ffffff\n"
              "FastRAM: Add range 0x00_80000000...00_83ffffff\n"
              "FastRAM: Add range 0x01_00000000...01_03ffffff\n"
              "FastRAM: Alias range 0x00_80000000...00_83ffffff <=> 0x01_00000000...01_03ffffff\n"
              "FastRAM: Configured for single-threaded use only\n"
              "FastRAM: Remove range 0x00_00000000...00_03ffffff\n"
              "FastRAM: Trace disabled\n");
    EXPECT_EQ(record->storage.configured, 1);
    EXPECT_EQ(record->storage.lockEnable, 0);
    EXPECT_EQ(record->monitorLockEnable, 0);
    EXPECT_EQ(record->storage.enableMap[0].load(), 0);
    EXPECT_EQ(record->storage.enableMap[1].load(), 1);
    EXPECT_TRUE(record->matchesMaster("sys.cpu0"));
    EXPECT_TRUE(record->matchesMaster("dma"));  // through ALL

    // The banner comes once in the record's life.
    ::testing::internal::CaptureStdout();
    record->setTraceEnable(true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("FastRAM: Singleton size     = 147 kb\n", 0), 0u);
}

TEST_F(Record, MastersMatchByIdContainedInTheirName)
{
    stdoutOf("M cpu\tignored\n");
    EXPECT_TRUE(record->matchesMaster("sys.cpu0"));
    EXPECT_FALSE(record->matchesMaster("sys.CPU0"));
    EXPECT_FALSE(record->matchesMaster("sys.dma"));
    const std::unique_ptr<BusMaster> none = std::make_unique<BusMaster>();
    EXPECT_FALSE(none->matchesMaster("sys.cpu0"));  // no ids: nobody
}

TEST_F(Record, EveryRefusedLineIsReportedAndTheRestStillApplies)
{
    std::string text = "\nx\n+ 0\n+ 0 1000\n= 0 zz 4000000\nA\nM\n+ 4000000 4000000\n#\n";
    for (int i = 0; i < 17; ++i)
        text += "M id" + std::to_string(i) + "\n";
    const std::string path = writeFile(text);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(record->readConfiguration(path.c_str()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    for (const char* expected : {"Error: FastRAM: Line 1, Unrecognised code '\n'\n",
                                 "Error: FastRAM: Line 2, Unrecognised code 'x'\n",
                                 "Error: FastRAM: Line 3, '+' needs 2 hexadecimal numbers\n",
                                 "Error: FastRAM: Storage - range size must be aligned to slab size\n",
                                 "Error: FastRAM: Line 5, '=' needs 3 hexadecimal numbers\n",
                                 "Error: FastRAM: option 'A' was deprecated, please update your configuration file.\n",
                                 "Error: FastRAM: Line 7, 'M' needs a master id\n",
                                 "Error: FastRAM: too many master ids\n"})
        EXPECT_NE(err.find(expected), std::string::npos) << expected;
    EXPECT_EQ(record->storage.enableMap[1].load(), 1);  // the good range after the bad lines
    EXPECT_EQ(record->masterIdCount, 16u);
    EXPECT_EQ(record->storage.configured, 1);
}

TEST_F(Record, UnacceptableFilesAreRefusedWithTheMessagesThatEndTheProcess)
{
    // The record's construct hook ends the process on a refusal (see FastRAMExitTest).
    const std::string bad = writeFile("+ 0 4000000\nQ junk\nz\n");
    const struct
    {
        std::string path;
        std::string messages;
    } cases[] = {{bad, "Error: FastRAM: Line 3, Unrecognised code 'z'\n"
                       "Error: FastRAM: exit because of configuration failure in '" + bad + "'\n"},
                 {"/nonexistent/FastRAM.cfg", "Error: FastRAM: Could not open '/nonexistent/FastRAM.cfg'\n"},
                 {"", "Error: FastRAM: Configuration file name should not be empty.\n"}};
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.path);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(record->configureFromFile(scenario.path.c_str()));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), scenario.messages);
    }
    EXPECT_EQ(record->storage.enableMap[0].load(), 1);  // the accepted line still applied
}

TEST_F(Record, RangesAndAliasesAreCheckedBeforeTheTablesChange)
{
    struct Case
    {
        bool alias;
        uint64_t a, b, size;
        const char* error;
    };
    const Case cases[] = {
        {false, 0x1000, 0, SLAB, "range base must be aligned to slab size"},
        {false, 0, 0, 0x1000, "range size must be aligned to slab size"},
        {false, 0, 0, 0, "range cannot be empty"},
        {false, 0x10000000000, 0, SLAB, "range base outside of address space size"},
        {false, 0xFFFC000000, 0, 2 * SLAB, "range size outside of address space size"},
        {false, 0, 0, ~uint64_t(0) << 26, "range size outside of address space size"},
        {true, 0x1000, 0, SLAB, "aliased range bases must be aligned to slab size"},
        {true, 0, SLAB, 0x1000, "aliased range size must be aligned to slab size"},
        {true, 0xFFFC000000, 0, 2 * SLAB, "aliased range overflows address space size"},
        {true, ~uint64_t(0) << 26, 0, SLAB, "aliased range overflows address space size"},
        {true, SLAB, SLAB, SLAB, "aliased ranges cannot be empty, equal or overlapping"},
        {true, 0, SLAB, 2 * SLAB, "aliased ranges cannot be empty, equal or overlapping"},
        {true, 0, SLAB, 0, "aliased ranges cannot be empty, equal or overlapping"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const bool accepted =
            c.alias ? record->aliasRange(c.a, c.b, c.size) : record->addOrRemoveRange(c.a, c.size, true);
        EXPECT_FALSE(accepted) << c.error;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("Error: FastRAM: Storage - ") + c.error + "\n");
    }
    for (uint64_t i = 0; i < Storage40::SLAB_COUNT; ++i)
        ASSERT_EQ(record->storage.enableMap[i].load(), 0) << i;

    // Eight distinct aliases fit; repeating one adds nothing; a ninth fails, though its
    // ranges were enabled first.
    for (uint64_t i = 0; i < 8; ++i)
        ASSERT_TRUE(record->aliasRange(i * SLAB, (100 + i) * SLAB, SLAB));
    ::testing::internal::CaptureStdout();
    record->setTraceEnable(true);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(record->aliasRange(3 * SLAB, 103 * SLAB, SLAB));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(record->aliasRange(50 * SLAB, 200 * SLAB, SLAB));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: FastRAM: Storage - alias range table full\n");
    EXPECT_EQ(record->storage.enableMap[200].load(), 1);
}

TEST_F(Record, EligibleAccessesStayInsideOneEnabledSlab)
{
    ASSERT_TRUE(record->addOrRemoveRange(SLAB, SLAB, true));
    MemoryMaster master(SLAB, SLAB);
    EXPECT_TRUE(record->isEligible(master, SLAB, 8));
    EXPECT_TRUE(record->isEligible(master, 2 * SLAB - 8, 8));
    EXPECT_TRUE(record->isEligible(master, 2 * SLAB - 1, 0));
    EXPECT_FALSE(record->isEligible(master, 2 * SLAB - 4, 8));  // ends in the next slab
    EXPECT_FALSE(record->isEligible(master, 0, 8));            // slab not enabled
    EXPECT_FALSE(record->isEligible(master, Storage40::SPACE_SIZE + SLAB, 8));
    master.fastRAMEnabled = false;
    EXPECT_FALSE(record->isEligible(master, SLAB, 8));
}

TEST_F(Record, AliasedRangesShareOneSlabMadeByOneProbe)
{
    stdoutOf("= 80000000 100000000 4000000\n");
    MemoryMaster writer(0x100000000, SLAB);
    MemoryMaster reader(0x80000000, SLAB);
    const uint64_t value = 0x1122334455667788;
    ASSERT_TRUE(record->isEligible(writer, 0x100000010, 8));
    ASSERT_TRUE(record->write(0x100000010, 8, reinterpret_cast<const uint8_t*>(&value), &writer, false));
    uint64_t back = 0;
    ASSERT_TRUE(record->isEligible(reader, 0x80000010, 8));
    ASSERT_NE(record->read(0x80000010, 8, reinterpret_cast<uint8_t*>(&back), &reader, false), nullptr);
    EXPECT_EQ(back, value);
    EXPECT_EQ(writer.slabProbes, 1u);
    EXPECT_EQ(reader.slabProbes, 0u);
    EXPECT_EQ(record->getSlab(0x80000000, &reader), record->getSlab(0x100000000, &writer));
    EXPECT_EQ(std::memcmp(writer.memory() + 0x10, &value, 8), 0);
}

TEST_F(Record, MemorySmallerThanASlabIsRefusedAndNeverWrittenPast)
{
    ASSERT_TRUE(record->addOrRemoveRange(0, SLAB, true));
    MemoryMaster small(0, 16 << 20);
    const uint8_t byte = 0x5A;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(record->write(0x3000000, 1, &byte, &small, false));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: FastRAM: Storage - the memory behind 0x0000000000...0003ffffff is smaller than the slab; the "
              "range is refused\n");
    EXPECT_EQ(record->getSlab(0, &small), nullptr);
    EXPECT_FALSE(record->isEligible(small, 0, 1));

    // A probe that grants nothing leaves the slab to be probed again.
    ASSERT_TRUE(record->addOrRemoveRange(SLAB, SLAB, true));
    MemoryMaster elsewhere(0x8000000000, SLAB);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(record->read(SLAB, 0, nullptr, &elsewhere, false), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: FastRAM: Storage - failed to gain DMI\n");
    EXPECT_TRUE(record->isEligible(elsewhere, SLAB, 1));
}

TEST_F(Record, StoresRevokeTheReadPointersOfWatchedPagesOnce)
{
    ASSERT_TRUE(record->addOrRemoveRange(0, SLAB, true));
    MemoryMaster watcher(0, SLAB);
    MemoryMaster other(0, SLAB);
    uint8_t byte = 1;
    using Call = MemoryMaster::Call;

    ASSERT_TRUE(record->write(0x2010, 1, &byte, &other, false));  // unwatched: nothing to revoke
    FastRAM::Slab* slab = record->getSlab(0, &watcher);
    uint8_t* page = record->read(0x2010, 1, &byte, &watcher, true);
    EXPECT_EQ(page, other.memory() + 0x2000);  // the slab its first user probed
    EXPECT_TRUE(slab->isWatched(2));
    EXPECT_TRUE(watcher.isLinked());
    EXPECT_TRUE(watcher.readRevocations.empty());

    ASSERT_TRUE(record->write(0x2ff0, 1, &byte, &other, false));
    ASSERT_TRUE(record->write(0x2ff1, 1, &byte, &other, false));
    EXPECT_EQ(watcher.readRevocations, (std::vector<Call>{{0x2000, PAGE}}));
    EXPECT_FALSE(slab->isWatched(2));

    // The next watched read revokes write pointers of the page's elements; a master
    // linked already stays where it is.
    record->read(0x2000, 0, nullptr, &other, true);
    EXPECT_EQ(watcher.writeRevocations, (std::vector<Call>{{0x2000, PAGE}}));
    record->read(0x5000, 0, nullptr, &watcher, true);
    EXPECT_EQ(watcher.list, other.list);
    EXPECT_EQ(watcher.listIndex, 2u);

    // An element that goes away leaves its list.
    {
        MemoryMaster passing(0, PAGE);
        record->read(0x2000, 0, nullptr, &passing, true);
        EXPECT_TRUE(passing.isLinked());
    }
    ASSERT_TRUE(record->write(0x2000, 1, &byte, &other, false));
    EXPECT_EQ(watcher.readRevocations.size(), 2u);
}

TEST_F(Record, StoresClearTheMonitorsOfTheirGranules)
{
    ASSERT_TRUE(record->addOrRemoveRange(0, SLAB, true));
    MemoryMaster master(0, SLAB);
    const uint8_t bytes[16] = {};

    openMonitor(0x1040, 8, false, ~uint64_t(0));  // unread words do not matter
    openMonitor(0x107F, 4, false, 0);
    openMonitor(0x1040, 8, true, 0);             // non-secure: a secure store leaves it
    openMonitor(0x1080, 8, false, 0);            // next granule
    ASSERT_TRUE(record->write(0x1078, 8, bytes, &master, false));
    ASSERT_EQ(record->openMonitors(), 2u);
    EXPECT_EQ(record->monitors[0].address, 0x1080u);  // moved down from the end, then examined
    EXPECT_EQ(record->monitors[1].nonSecure, 1);

    // A non-secure store over both granules clears only the non-secure monitor; with the
    // width rule on, a store of another width leaves a monitor open.
    ASSERT_TRUE(record->write(0x1040, 0x48, std::vector<uint8_t>(0x48).data(), &master, true));
    EXPECT_EQ(record->openMonitors(), 1u);
    record->monitorConfig.match_access_width = true;
    openMonitor(0x2000, 4, false, 0);
    ASSERT_TRUE(record->write(0x2000, 8, bytes, &master, false));
    EXPECT_EQ(record->openMonitors(), 2u);
}

TEST_F(Record, ClearingAMonitorNotifiesWaitingWatchersOfThePage)
{
    ASSERT_TRUE(record->addOrRemoveRange(0, SLAB, true));
    MemoryMaster writer(0, SLAB);
    MemoryMaster waiting(0, SLAB);
    MemoryMaster quiet(0, SLAB);
    Notified notified;
    waiting.notification = &notified;
    waiting.notifyPending = true;
    quiet.notification = &notified;
    record->read(0x3000, 0, nullptr, &waiting, true);
    record->read(0x3000, 0, nullptr, &quiet, true);
    const uint8_t byte = 0;

    ASSERT_TRUE(record->write(0x3000, 1, &byte, &writer, false));  // no monitor cleared
    EXPECT_EQ(notified.calls, 0u);
    openMonitor(0x3000, 1, false, 0);
    ASSERT_TRUE(record->write(0x3000, 1, &byte, &writer, false));
    EXPECT_EQ(notified.calls, 1u);
    EXPECT_FALSE(waiting.notifyPending);
    openMonitor(0x3000, 1, false, 0);
    ASSERT_TRUE(record->write(0x3000, 1, &byte, &writer, false));
    EXPECT_EQ(notified.calls, 1u);  // the byte was used up
}

TEST_F(Record, AnOpenMonitorCountBeyondTheTableIsBounded)
{
    ASSERT_TRUE(record->addOrRemoveRange(0, SLAB, true));
    MemoryMaster master(0, SLAB);
    for (FastRAM::MonitorEntry& entry : record->monitors)
        entry.address = 0x40;
    record->openMonitorCount.store(1000);
    EXPECT_EQ(record->openMonitors(), BusMaster::MONITOR_CAPACITY);
    const uint8_t byte = 0;
    ASSERT_TRUE(record->write(0x40, 1, &byte, &master, false));
    EXPECT_EQ(record->openMonitorCount.load(), 0u);
}

TEST(FastRAMConfigRecord, EnvironmentSwitchesTheSchemeOnAndNamesTheFile)
{
    struct Case
    {
        const char* value;  // null: unset
        const char* path;
        uint8_t enabled;
    };
    const Case cases[] = {
        {"yes", "FastRAM.cfg", 1}, {"ON", "FastRAM.cfg", 1}, {"1", "FastRAM.cfg", 1}, {"off", "", 0},
        {"false", "", 0},          {"", "", 0},              {nullptr, "", 0},        {"/tmp/my.cfg", "/tmp/my.cfg", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (c.value)
            setenv("PLINTOR_FASTRAM", c.value, 1);
        else
            unsetenv("PLINTOR_FASTRAM");
        ProcessSingleton::Pointer<FastRAM::FastRAMConfig> handle;
        const std::string name = "FastRAMConfigCase" + std::to_string(n++);
        handle.reference(name.c_str(), sizeof(FastRAM::FastRAMConfig));
        EXPECT_STREQ(handle->path, c.path) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(handle->enabled, c.enabled) << (c.value ? c.value : "(unset)");
    }
    setenv("PLINTOR_FASTRAM", std::string(5000, 'p').c_str(), 1);
    ProcessSingleton::Pointer<FastRAM::FastRAMConfig> handle;
    handle.reference("FastRAMConfigLong", sizeof(FastRAM::FastRAMConfig));
    EXPECT_EQ(std::strlen(handle->path), FastRAM::FastRAMConfig::PATH_CAPACITY);
    unsetenv("PLINTOR_FASTRAM");
}

}  // namespace
