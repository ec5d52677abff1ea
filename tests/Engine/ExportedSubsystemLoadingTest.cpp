// Loading applications and data through the exported subsystem, over a platform with a
// cluster of cores and a RAM whose debug targets are fakes with real state: requests
// before the reset, one image for several cores, data in chunks, address forms and the
// failures; and finding targets by name.

#include "tests/Engine/ClusterPlatform.h"
#include "tests/Engine/EngineTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using namespace engine_test;
using namespace cluster_test;

const std::string Platform = "IoT_Halvane_2400";

// A file of `size` bytes counting up from 0, removed with the object.
class DataFile
{
public:
    explicit DataFile(size_t size)
    {
        char pattern[] = "/tmp/halvane-load-XXXXXX";
        const int fd = mkstemp(pattern);
        path = pattern;
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            close(fd);
        }
    }
    ~DataFile() { std::remove(path.c_str()); }
    std::string path;
};

class ExportedLoading : public testing::Test
{
protected:
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        engine = initialiseEngine();
        engine->enableDebug(false, false, true);
        evs = new zav::ExportedVirtualSubsystem(Platform, new ClusterFactory);
    }
    ~ExportedLoading() override { delete evs; }

    void start()
    {
        elaborateAndStart(engine, evs);
        ASSERT_NE(ClusterFactory::lastTop, nullptr);
        top = ClusterFactory::lastTop;
        for (FakeDebugTarget& core : top->cores)
            core.loadedEntry = 0x80001000;
    }
    std::vector<std::string> warnings()
    {
        std::vector<std::string> found;
        for (const Report& report : controller().reports.of("warning"))
            found.push_back(report.id + ": " + report.text);
        return found;
    }

    zav::SimulationEngine* engine = nullptr;
    zav::ExportedVirtualSubsystem* evs = nullptr;
    ClusterTop* top = nullptr;
};

TEST_F(ExportedLoading, OneImageForThreeCoresLoadsThroughTheFirstAndCopiesItsStartAddress)
{
    start();
    top->cores[1].pc = 0x1111;
    evs->loadApplication("cluster.cpu*", "/images/app.elf");
    EXPECT_EQ(top->cores[0].commands, std::vector<std::string>{"LoadApp:/images/app.elf"});
    EXPECT_TRUE(top->cores[1].commands.empty());
    EXPECT_TRUE(top->cores[2].commands.empty());
    for (const FakeDebugTarget& core : top->cores)
        EXPECT_EQ(core.pc, 0x80001000u);
    EXPECT_FALSE(top->cores[2].lastWriteHadSideEffects);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ExportedLoading, ANameWithoutStarLoadsOnlyThatCore)
{
    start();
    evs->loadApplication("cluster.cpu1", "app.elf");
    EXPECT_TRUE(top->cores[0].commands.empty());
    EXPECT_EQ(top->cores[1].commands, std::vector<std::string>{"LoadApp:app.elf"});
    EXPECT_EQ(top->cores[1].regReads, 0);  // one core: nothing to copy
    // Without a star, glob characters are themselves.
    evs->loadApplication("cluster.cpu?", "app.elf");
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "target instance not found: 'IoT_Halvane_2400.cluster.cpu?' (application: 'app.elf')"});
}

TEST_F(ExportedLoading, RequestsBeforeTheResetWaitForItApplicationsFirst)
{
    DataFile data(16);
    evs->loadData("ram", data.path, "0x100");
    evs->loadApplication("cluster.cpu*", "first.elf");
    evs->loadApplication("cluster.cpu2", "second.elf");
    engine->connect(nullptr);
    engine->connect(evs);
    engine->init();
    ClusterTop* built = ClusterFactory::lastTop;
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(built->cores[0].commands.empty());
    EXPECT_TRUE(built->ram.writes.empty());
    engine->reset(nullptr);
    engine->reset(evs);
    EXPECT_EQ(built->cores[0].commands, std::vector<std::string>{"LoadApp:first.elf"});
    EXPECT_EQ(built->cores[2].commands, std::vector<std::string>{"LoadApp:second.elf"});
    ASSERT_EQ(built->ram.writes.size(), 1u);
    EXPECT_EQ(built->ram.writes[0].address, 0x100u);
    // The queues are spent: a later platform reset loads nothing again.
    evs->loadPendingApplicationsAndData();
    EXPECT_EQ(built->cores[0].commands.size(), 1u);
}

TEST_F(ExportedLoading, DataGoesInChunksOf8192Bytes)
{
    start();
    for (const size_t size : {size_t(8192), size_t(8193)}) {
        SCOPED_TRACE(size);
        top->ram.writes.clear();
        DataFile data(size);
        evs->loadData("ram", data.path, "0x1000");
        std::vector<std::pair<uint64_t, size_t>> chunks;
        for (const auto& write : top->ram.writes)
            chunks.emplace_back(write.address, write.bytes.size());
        if (size == 8192) {
            EXPECT_EQ(chunks, (std::vector<std::pair<uint64_t, size_t>>{{0x1000, 8192}}));
        } else {
            EXPECT_EQ(chunks, (std::vector<std::pair<uint64_t, size_t>>{{0x1000, 8192}, {0x3000, 1}}));
            EXPECT_EQ(top->ram.writes[1].bytes[0], static_cast<uint8_t>(8192));
        }
    }
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ExportedLoading, TheAddressMayNameAMemorySpaceByNameOrNumber)
{
    start();
    // The RAM's spaces, in its order: 0 "ram", 1 named "0", 2 "rom".
    struct Case
    {
        const char* address;
        uint32_t space;
        uint64_t at;
    };
    const Case cases[] = {
        {"0x1000", 0, 0x1000}, {"ram:0x20", 0, 0x20}, {"rom:0b101", 2, 5},
        {"1:010", 1, 8},        // numbered 1
        {"0:16", 0, 16},        // numbered 0 comes before the space named "0"
        {"2:0", 2, 0},
    };
    DataFile data(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        top->ram.writes.clear();
        evs->loadData("ram", data.path, c.address);
        ASSERT_EQ(top->ram.writes.size(), 1u);
        EXPECT_EQ(top->ram.writes[0].space, c.space);
        EXPECT_EQ(top->ram.writes[0].address, c.at);
    }
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ExportedLoading, LoadingFailuresAreWarnings)
{
    start();
    DataFile data(4);
    top->cores[1].bypassStatus = vadedi::VESK_STATUS_GeneralError;
    top->cores[1].errorText = "no such image";
    evs->loadApplication("cluster.cpu1", "missing.elf");
    evs->loadApplication("gpu*", "app.elf");
    evs->loadApplication("cluster.cpu[*", "app.elf");
    evs->loadData("ram", data.path, "nosuch:0x10");
    evs->loadData("ram", data.path, "0x10zz");
    evs->loadData("ram", "/nonexistent/image.bin", "0x10");
    top->ram.memStatus = vadedi::VESK_STATUS_GeneralError;
    evs->loadData("ram", data.path, "0x1000");
    evs->loadData("flash", data.path, "0x0");
    const std::string name = data.path;
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "load application failed: 'missing.elf' (instance 'IoT_Halvane_2400.cluster.cpu1'):\nno such image",
                  "target instance not found: 'IoT_Halvane_2400.gpu*' (application: 'app.elf')",
                  "target instance not found: 'IoT_Halvane_2400.cluster.cpu[*' (application: 'app.elf'): "
                  "In GlobStyleMatch(): Runaway ']' in pattern",
                  "load data failed: '" + name + "': instance 'IoT_Halvane_2400.ram': memory space not found: 'nosuch'",
                  "load data failed: '" + name + "': instance 'IoT_Halvane_2400.ram': invalid address: '0x10zz'",
                  "load data failed: '/nonexistent/image.bin': cannot open file",
                  "load data failed: '" + name +
                      "': instance 'IoT_Halvane_2400.ram': error writing to memory at address 0x00001000",
                  "target instance not found: 'IoT_Halvane_2400.flash' (data: '" + name + "')"}));
}

TEST_F(ExportedLoading, ALoneStarStandsForTheCores)
{
    start();
    evs->loadApplication("*", "app.elf");  // the cores match
    EXPECT_EQ(top->cores[0].commands.size(), 1u);
    evs->loadData("*", "/nonexistent", "0");
    EXPECT_EQ(warnings(), std::vector<std::string>{"load data failed: '/nonexistent': cannot open file"});
}

TEST_F(ExportedLoading, AShutDownStopsLoadingBetweenCores)
{
    start();
    engine->shutdown();
    evs->loadApplication("cluster.cpu*", "app.elf");
    EXPECT_TRUE(top->cores[0].commands.empty());
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ExportedLoading, TargetsAreFoundByTheNameOfWhatTheyOwn)
{
    start();
    EXPECT_EQ(evs->findVesk("trace"), &top->top);
    EXPECT_EQ(evs->findVesk("cluster.cpu1.rvbar"), &top->cores[1]);
    EXPECT_EQ(evs->findVesk("ram.size"), &top->ram);
    EXPECT_EQ(evs->findVesk("cluster.rvbar"), nullptr);
    EXPECT_EQ(evs->getSmpInstances("cluster.cpu*"),
              (std::list<std::string>{"cluster.cpu0", "cluster.cpu1", "cluster.cpu2"}));
    EXPECT_EQ(evs->getSmpInstances("cluster.cpu[!0]"), std::list<std::string>{});
    EXPECT_EQ(evs->getSmpInstances("*[!0]"), (std::list<std::string>{"cluster.cpu1", "cluster.cpu2"}));
}

}  // namespace
