// The engine's run services over debug targets registered from outside the platform:
// plug-in requests and plug-in parameters, time and cycle limits, external parameters
// and the parameter file, memory dumps, statistics and listings, start addresses and
// breakpoints, and checkpoints.

#include "tests/Engine/EngineTestSupport.h"
#include "tests/Engine/ServiceTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/GlobalData.h"
#include "Framework/Runtime/zav_simconfig.h"
#include "Framework/Scheduling/SimulationLimits.h"
#include "Plugins/BuiltInPlugins.h"
#include "Plugins/TracePluginManager.h"
#include "support/ExitInTime.h"

namespace {

using namespace engine_test;

// The engine's own entries, for the built-in plug-ins the model library holds.
std::string builtInEntries()
{
    const std::pair<const char*, const char*> entries[] = {
        {"VESKIPCRemoteConnection", "VESKServer=<<internal><VESKIPCRemoteConnection>>"},
        {"UnpredArchMsg", "UnpredArchMsg=<<internal><UnpredArchMsg>>"}};
    std::string list;
    for (const auto& entry : entries)
        if (fab::isBuiltInPlugin(entry.first))
            list += (list.empty() ? "" : ";") + std::string(entry.second);
    return list;
}

// KV_PLUGINS, empty when unset.
std::string pluginList()
{
    const char* list = std::getenv("KV_PLUGINS");
    return list ? list : "";
}

std::string scratchPath(const std::string& name)
{
    return testing::TempDir() + "engine-run-" + std::to_string(::getpid()) + "-" + name;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool reported(const std::string& kind, const std::string& id, const std::string& text)
{
    for (const Report& report : controller().reports.of(kind))
        if (report.id == id && report.text == text)
            return true;
    return false;
}

class EngineRunServices : public testing::Test
{
protected:
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        setenv("PLINTOR_DISABLE_TA", "1", 1);
        unsetenv("KV_PLUGINS");
        engine = initialiseEngine();
        // The process's shared record, which the plug-in manager reads, exists before any
        // output is checked.
        zav::getGlobalData();
    }

    void add(ServiceTarget& target) { target.registerWith(engine); }
    // Elaboration and the start of simulation of a platform without exported subsystems.
    void start()
    {
        engine->connect(nullptr);
        engine->init();
        engine->reset(nullptr);
    }
    bool waitForShutdown()
    {
        for (int i = 0; i < 300 && controller().shutdowns == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return controller().shutdowns != 0;
    }

    zav::SimulationEngine* engine = nullptr;
};

// Plug-ins.

TEST_F(EngineRunServices, TheBuiltInPlugInsComeLastInThePlugInList)
{
    zav::zav_load_plugin("Mine=mine.so");
    start();
    const std::string builtIns = builtInEntries();
    EXPECT_EQ(pluginList(), "Mine=mine.so" + (builtIns.empty() ? "" : ";" + builtIns));
    engine->end();
}

TEST_F(EngineRunServices, WithoutRequestsThePlugInListHoldsExactlyTheBuiltIns)
{
    start();
    EXPECT_EQ(pluginList(), builtInEntries());
    engine->end();
}

TEST_F(EngineRunServices, AnEmptyPlugInListIsWarnedAboutAndReplaced)
{
    setenv("KV_PLUGINS", "", 1);
    zav::zav_load_plugin("A=a.so");
    EXPECT_TRUE(reported("warning", "KV_PLUGINS", "environment variable set with empty string"));
    EXPECT_STREQ(std::getenv("KV_PLUGINS"), "A=a.so");
}

TEST_F(EngineRunServices, APlugInRequestAfterAParameterAccessIsRefused)
{
    std::string value;
    engine->getParameter("anything", value);
    zav::zav_load_plugin("Late=late.so");
    EXPECT_TRUE(reported("warning", "Late=late.so",
                         "plug-in not loaded: zav_get_parameter() or zav_set_parameter() already called?"));
    EXPECT_EQ(pluginList().find("Late"), std::string::npos);
}

// A plug-in manager with three parameters and instances of the given names.
struct FakePlugin : ZIVO::v1::PluginInstance
{
    explicit FakePlugin(std::string n) : name(std::move(n)) {}
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    const char* GetName() const override { return name.c_str(); }
    bool WantsPhase(ZIVO::v1::PluginRegistrationPhase) override { return true; }
    vadedi::VESKReturn_t RegisterSimulationAtPhase(vadedi::CAInterface*, ZIVO::v1::PluginRegistrationPhase phase) override
    {
        phases.push_back(phase);
        return phase == refusedPhase ? vadedi::VESK_STATUS_GeneralError : vadedi::VESK_STATUS_OK;
    }
    vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface*) override { return vadedi::VESK_STATUS_OK; }
    void Release() override { ++releases; }
    std::string name;
    std::vector<uint32_t> phases;
    uint32_t refusedPhase = 99;
    int releases = 0;
};

struct FakePlugins
{
    static FakePlugins& the()
    {
        static FakePlugins plugins;
        return plugins;
    }
    FakePlugin remote{"REMOTE_CONNECTION.VESKServer"};
    FakePlugin prefetch{"InstPrefetch.InstPrefetch"};
    FakePlugin trace{"TRACE.Korrin"};
    std::vector<vadedi::VESKParameterValue_t> values;
};

class FakePluginManager : public fab::TracePluginManager
{
public:
    bool LoadPlugins() override { return true; }
    bool Loaded(const std::string&) const override { return true; }
    bool WasNewTranslatorPluginLoaded() override { return false; }
    std::vector<vadedi::VESKParameterInfo_t> GetParameterInfos() override
    {
        return {vadedi::VESKParameterInfo_t(10, "TRACE.Korrin.mask", vadedi::VESK_PARAM_INT, "a mask", 0, 0, -1, -1, ""),
                vadedi::VESKParameterInfo_t(11, "TRACE.Korrin.enable", vadedi::VESK_PARAM_BOOL, "on", 0, 0, 1, 1, ""),
                vadedi::VESKParameterInfo_t(12, "TRACE.Korrin.file", vadedi::VESK_PARAM_STRING, "out", 0, 0, 0, 0,
                                            "trace.txt")};
    }
    std::vector<ZIVO::v1::PluginInstance*> Instantiate(std::vector<vadedi::VESKParameterValue_t>& values) override
    {
        FakePlugins& plugins = FakePlugins::the();
        plugins.values = values;
        return {&plugins.remote, &plugins.prefetch, &plugins.trace};
    }
    void setQuentaInstance(quenta::r0main::QuentaInstance*) override {}
    bool load_quenta_plugin(const std::string&) override { return false; }
    bool instantiate_quenta_plugin(Plugin&, const std::string&) override { return false; }
    void collect_parameters(Plugin&, const std::string&, const std::vector<vadedi::VESKParameterValue_t>&,
                            std::vector<vadedi::VESKParameterValue_t>&) override
    {
    }
};

fab::TracePluginManager* makeFakePluginManager()
{
    return new FakePluginManager;
}

TEST_F(EngineRunServices, PlugInParametersAreServedFirstAndReachTheInstances)
{
    fab::TracePluginManager::setCreator(makeFakePluginManager);
    EXPECT_EQ(engine->getPluginParameterList(),
              (std::map<std::string, std::string>{{"TRACE.Korrin.enable", "1"},
                                                  {"TRACE.Korrin.file", "trace.txt"},
                                                  {"TRACE.Korrin.mask", "18446744073709551615"}}));
    EXPECT_TRUE(engine->setParameter("TRACE.Korrin.file", "mine.txt"));
    // Checked as a component's parameter is: the plug-in would take what it is given.
    EXPECT_FALSE(engine->setParameter("TRACE.Korrin.enable", "maybe"));
    EXPECT_TRUE(reported("warning", "parameter error", "'TRACE.Korrin.enable': invalid boolean value: 'maybe'"));
    std::string value;
    EXPECT_TRUE(engine->getParameter("TRACE.Korrin.file", value));
    EXPECT_EQ(value, "mine.txt");
    EXPECT_FALSE(engine->setPluginParameter("TRACE.Korrin.none", "1"));

    start();
    FakePlugins& plugins = FakePlugins::the();
    ASSERT_EQ(plugins.values.size(), 3u);
    EXPECT_EQ(plugins.values[0].intValue, -1);
    EXPECT_EQ(plugins.values[1].intValue, 1);  // the refused text left the default
    EXPECT_STREQ(plugins.values[2].stringValue, "mine.txt");
    // No debug server was asked for and no subsystem exists: only the wrapped trace
    // instance is kept, and it passes all three registration phases.
    EXPECT_TRUE(plugins.remote.phases.empty());
    EXPECT_TRUE(plugins.prefetch.phases.empty());
    EXPECT_EQ(plugins.trace.phases, (std::vector<uint32_t>{0, 1, 8}));
    engine->end();
    engine->end();
    EXPECT_EQ(plugins.trace.releases, 1);
}

TEST_F(EngineRunServices, ARefusedRegistrationPhaseShutsTheSimulationDown)
{
    fab::TracePluginManager::setCreator(makeFakePluginManager);
    FakePlugins::the().trace.refusedPhase = 1;
    start();
    EXPECT_TRUE(reported("error", "register plug-ins failed", "IoT_Halvane_2400 (during PLUGINS_CONNECT_TO_PLUGINS)"));
    EXPECT_TRUE(engine->isShuttingDown());
    engine->end();
}

// Time and cycle limits.

TEST_F(EngineRunServices, AUsedUpRunTimeLimitEndsTheRunAndCountsAsAnError)
{
    zav::zav_cpulimit(2.5);
    zav::zav_timelimit(0.05);
    const auto begin = std::chrono::steady_clock::now();
    start();
    ASSERT_TRUE(waitForShutdown());
    // A limit below 100 ms is waited for 100 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
    EXPECT_TRUE(reported("info200", "Simulation is stopping. Reason", "Run time has been exceeded."));
    engine->end();
    EXPECT_EQ(engine->getErrorCount(), 1u);
}

TEST_F(EngineRunServices, WithoutLimitsTheLimitThreadEndsWithTheSimulation)
{
    start();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    engine->end();
    EXPECT_EQ(engine->getErrorCount(), 0u);
    EXPECT_TRUE(controller().reports.of("info200").empty());
}

TEST_F(EngineRunServices, ACycleLimitStepsTheFirstCoreAndItsStopEndsTheRun)
{
    ServiceTarget io("io", false), core("core", true);
    add(io);
    add(core);
    zav::zav_cyclelimit(4294967295u);
    start();
    EXPECT_EQ(core.steps, (std::vector<std::pair<uint32_t, bool>>{{4294967295u, true}}));
    EXPECT_EQ(controller().runs, 0);
    engine->notify_stopped();
    EXPECT_TRUE(reported("info", "Simulation is stopping. Reason", "Cycle limit has been exceeded."));
    EXPECT_TRUE(engine->isShuttingDown());
    engine->end();
}

// The host may name the core the cycles are counted on: the one that boots the platform,
// while the first may wait in reset for its software.
TEST_F(EngineRunServices, ACycleLimitStepsTheCoreTheHostNames)
{
    ServiceTarget first("first", true), io("io", false), boot("boot", true);
    add(first);
    add(io);
    add(boot);
    engine->setCycleLimitCore("boot");
    zav::zav_cyclelimit(1000);
    start();
    EXPECT_TRUE(first.steps.empty());
    EXPECT_EQ(boot.steps, (std::vector<std::pair<uint32_t, bool>>{{1000, true}}));
    engine->end();
}

TEST_F(EngineRunServices, ACycleLimitBeyond32BitsGoesToTheBypass)
{
    ServiceTarget core("core", true);
    add(core);
    zav::zav_cyclelimit(4294967296u);
    start();
    EXPECT_TRUE(core.steps.empty());
    EXPECT_EQ(core.commands, (std::vector<std::string>{"Plintor-Step64:4294967296"}));
    engine->end();
}

// A cycle limit that cannot be set is reported: an error when the core refuses it (the run
// then does not succeed), a warning when there is no core, whose run goes on unlimited.
struct UnsetCycleLimit
{
    const char* name;
    bool core;
    uint64_t limit;
    vadedi::VESKReturn_t step, bypass;
    const char* kind;
    const char* text;
};

const UnsetCycleLimit UnsetCycleLimits[] = {
    {"StepRefused", true, 1000, vadedi::VESK_STATUS_GeneralError, vadedi::VESK_STATUS_OK, "error",
     "VESKExecSingleStep(..) returned error"},
    {"LongLimitUnknown", true, 4294967296u, vadedi::VESK_STATUS_OK, vadedi::VESK_STATUS_UnknownCommand, "error",
     "the model does not support a cycle limit of 2^32 or more"},
    {"LongLimitRefused", true, 4294967296u, vadedi::VESK_STATUS_OK, vadedi::VESK_STATUS_GeneralError, "error",
     "VESKXfaceBypass(..) returned error"},
    {"NoCore", false, 1000, vadedi::VESK_STATUS_OK, vadedi::VESK_STATUS_OK, "warning",
     "target not found; the simulation runs with unlimited cycles"},
};

class CycleLimitReports : public EngineRunServices, public testing::WithParamInterface<UnsetCycleLimit>
{
};

TEST_P(CycleLimitReports, ACycleLimitThatCannotBeSetIsReported)
{
    const UnsetCycleLimit& limit = GetParam();
    ServiceTarget target("target", limit.core);
    target.stepStatus = limit.step;
    target.bypassStatus = limit.bypass;
    add(target);
    zav::zav_cyclelimit(limit.limit);
    start();
    EXPECT_TRUE(reported(limit.kind, "--cyclelimit", limit.text));
    EXPECT_EQ(controller().runs, limit.core ? 0 : 1);
    engine->end();
}

INSTANTIATE_TEST_SUITE_P(EngineRunServices, CycleLimitReports, testing::ValuesIn(UnsetCycleLimits),
                         [](const testing::TestParamInfo<UnsetCycleLimit>& info) { return info.param.name; });

// External parameters and the parameter file.

TEST_F(EngineRunServices, ExternalParametersAreNamedByInstanceAndSplitAtTheLastDot)
{
    ServiceTarget target("board.io", false);
    add(target);
    std::string value;
    EXPECT_TRUE(engine->getParameter("board.io.count", value));
    EXPECT_EQ(value, "7");
    EXPECT_TRUE(engine->setParameter("board.io.count", "12"));
    EXPECT_EQ(target.parameters[1].intValue, 12);
    EXPECT_FALSE(engine->setParameter("board.io.count", "500"));
    EXPECT_EQ(engine->getParameterList().at("board.io.path"), "none");
    start();
    // After the start only run-time parameters may change.
    EXPECT_FALSE(engine->setParameter("board.io.path", "late"));
    EXPECT_TRUE(reported("warning", "parameter error", "'board.io.path': cannot set init-time parameter"));
    EXPECT_TRUE(engine->setParameter("board.io.count", "3"));
    engine->end();
}

TEST_F(EngineRunServices, AParameterFileSetsItsValuesWithMatchedQuotesAndComments)
{
    ServiceTarget target("io", false);
    add(target);
    const std::string file = scratchPath("params.txt");
    struct Case
    {
        const char* line;
        const char* path;  // what io.path holds after the line
    };
    for (const Case& c : {Case{"io.path = \"x\"", "x"}, Case{"io.path=\"a # b\" # note", "a # b"},
                          Case{"io.path=it's", "it's"}, Case{"io.path=a\"b", "a\"b"}, Case{"io.path='q'", "q"},
                          Case{"io.path=\"mixed'", "\"mixed'"}, Case{"  io.path =  # all comment", ""},
                          Case{"# only a comment\nio.path=last", "last"}}) {
        std::ofstream(file) << c.line << "\n";
        engine->loadParametersFromFile(file);
        std::string value;
        ASSERT_TRUE(engine->getParameter("io.path", value));
        EXPECT_EQ(value, c.path) << c.line;
    }
    std::ofstream(file) << "io.count = 0x10\n";
    engine->loadParametersFromFile(file);
    EXPECT_EQ(target.parameters[1].intValue, 16);
    engine->loadParametersFromFile("");
}

// Prints the recorded errors and fatal reports at exit, so that a process the
// parameter file ended can show them.
void printReportsAtExit()
{
    std::atexit([] {
        for (const char* kind : {"error", "fatal"})
            for (const Report& report : controller().reports.of(kind))
                std::fprintf(stderr, "%s [%s] %s\n", kind, report.id.c_str(), report.text.c_str());
    });
}

TEST_F(EngineRunServices, AParameterFileWithBadLinesReportsEachAndEndsTheProcess)
{
    const std::string file = scratchPath("bad.txt");
    std::ofstream(file) << "# comment\n\nno equals sign\n=value\nunknown.name=1\n";
    const std::string errors = "error [configuration file error] " + file + ":3: Missing '='\n" +
                               "error [configuration file error] " + file + ":4: Missing lvalue\n" +
                               "error [configuration file error] " + file +
                               ":5: Could not set parameter 'unknown.name'\n" +
                               "fatal [configuration file error] " + file + ": Error(s) occurred when reading\n";
    EXPECT_EXIT_IN_TIME(
        {
            printReportsAtExit();
            engine->loadParametersFromFile(file);
        },
        testing::ExitedWithCode(1), halvane_test::exactly(errors));
    const std::string missing = scratchPath("missing.txt");
    EXPECT_EXIT_IN_TIME(
        {
            printReportsAtExit();
            engine->loadParametersFromFile(missing);
        },
        testing::ExitedWithCode(1),
        halvane_test::exactly("error [configuration file error] " + missing + ": Opening file\n" +
                              "fatal [configuration file error] " + missing + ": Error(s) occurred when reading\n"));
}

// Memory dumps.

TEST_F(EngineRunServices, AMemoryDumpReadsInPagesAndWritesTheBytesInOrder)
{
    ServiceTarget core("core", true);
    add(core);
    const std::string file = scratchPath("dump.bin");
    zav::zav_dump("core", file, "", 0x1000, 10000);
    start();
    engine->end();
    EXPECT_EQ(core.reads, (std::vector<ServiceTarget::Read>{{0x1000, 4096}, {0x2000, 4096}, {0x3000, 1808}}));
    const std::string bytes = fileText(file);
    ASSERT_EQ(bytes.size(), 10000u);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(0x1000 + i)) << i;
}

TEST_F(EngineRunServices, AShortReadGoesOnWhereItEndedAndIsReported)
{
    ServiceTarget core("core", true);
    add(core);
    core.shortReads = {1000};
    const std::string file = scratchPath("short.bin");
    zav::zav_dump("", file, "Memory", 0x1000, 5000);
    start();
    engine->end();
    EXPECT_EQ(core.reads, (std::vector<ServiceTarget::Read>{{0x1000, 4096}, {0x1000 + 1000, 4000}}));
    const std::string bytes = fileText(file);
    ASSERT_EQ(bytes.size(), 5000u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[4999]), static_cast<uint8_t>(0x1000 + 4999));
    EXPECT_TRUE(reported("warning", "memory dump error", "short read from instance 'core': 1000 of 4096 bytes at 0x1000"));
}

TEST_F(EngineRunServices, ADumpThatCannotProgressOrChooseItsCoreEndsWithAReport)
{
    ServiceTarget first("first", true), second("second", true);
    add(first);
    add(second);
    first.shortReads = {0};
    const std::string stalled = scratchPath("stalled.bin"), unnamed = scratchPath("unnamed.bin");
    zav::zav_dump("first", stalled, "", 0, 100);
    zav::zav_dump("", unnamed, "", 0, 100);
    zav::zav_dump("third", unnamed, "", 0, 100);
    zav::zav_dump("second", scratchPath("nospace.bin"), "Cache", 0, 100);
    start();
    engine->end();
    EXPECT_EQ(first.reads.size(), 1u);
    EXPECT_EQ(fileText(stalled), "");
    EXPECT_TRUE(reported("warning", "memory dump error", "Failed to dump memory from instance 'first'"));
    EXPECT_TRUE(reported("warning", "memory dump error",
                         "--dump: model has multiple cores. Specify exact instance INST=SPEC to dump memory\n"));
    EXPECT_TRUE(reported("warning", "memory dump error", "target instance 'third' not found"));
    EXPECT_TRUE(reported("warning", "parameter error", "Failed for instance 'second': memory space 'Cache' is not found\n"));
    EXPECT_TRUE(second.reads.empty());
}

// Statistics and listings.

TEST_F(EngineRunServices, TheStatisticsBlockIsPrintedOnceWithItsPaddedTitle)
{
    ServiceTarget core("core", true), other("other", true);
    core.instructions = 1000;
    other.instructions = 500;
    add(core);
    add(other);
    zav::zav_print_statistics(true);
    start();
    // Long enough for rates well below a million per second.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    testing::internal::CaptureStdout();
    engine->end();
    engine->printStatistics();
    const std::string block = testing::internal::GetCapturedStdout();
    const std::string title = "\n--- IoT_Halvane_2400 statistics: " + std::string(62 - 16, '-') + "\n";
    ASSERT_EQ(block.compare(0, title.size(), title), 0) << block;
    EXPECT_EQ(title.size(), 1 + 79 + 1u);
    EXPECT_NE(block.find("\nSimulated time                          : "), std::string::npos) << block;
    const std::size_t coreLine = block.find("\ncore" + std::string(36, ' ') + ": ");
    ASSERT_NE(coreLine, std::string::npos) << block;
    EXPECT_EQ(block.substr(block.find(" KIPS", coreLine), 26), " KIPS (        1000 Inst)\n") << block;
    const std::size_t total = block.find("\nTotal" + std::string(35, ' ') + ": ");
    ASSERT_NE(total, std::string::npos) << block;
    EXPECT_EQ(block.substr(block.find(" KIPS", total), 26), " KIPS (        1500 Inst)\n") << block;
    EXPECT_EQ(block.find("Performance index"), std::string::npos);
    EXPECT_NE(block.find("\nMemory highwater mark                   : 0x"), std::string::npos);
    EXPECT_EQ(block.substr(block.size() - 80), std::string(79, '-') + "\n");
    EXPECT_EQ(block.find("statistics:", title.size()), std::string::npos);
}

TEST_F(EngineRunServices, StatisticsAskedForAfterInitialisationAreRefused)
{
    start();
    zav::zav_print_statistics(true);
    testing::internal::CaptureStdout();
    engine->end();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(EngineRunServices, AListingRunWritesTheListingsAndEndsAfterElaboration)
{
    ServiceTarget core("core", true);
    add(core);
    const std::string file = scratchPath("instances.txt");
    EXPECT_TRUE(zav::zav_list_instances(file));
    EXPECT_TRUE(zav::zav_list_memory(scratchPath("no/such/dir/memory.txt")));
    engine->connect(nullptr);
    engine->init();
    EXPECT_TRUE(engine->isShuttingDown());
    EXPECT_EQ(fileText(file), "# Instances:\n"
                              "# Instance id: instance name (SW: y/n, component, type, version) : description\n#" +
                                  std::string(94, '-') + "\n# Instance  0: core" + std::string(28, ' ') +
                                  " (SW: yes,ServiceTarget,,) : \n#" + std::string(94, '-') + "\n");
    EXPECT_TRUE(reported("error", "list memory error",
                         "Fatal Error: Failed to open output stream " + scratchPath("no/such/dir/memory.txt") +
                             ": No such file or directory"));
    engine->end();
}

vadedi::VESKRegInfo_t registerInfo(uint32_t id, const char* name, uint32_t bits, vadedi::VESKRegAccessAttribute_t access,
                                   uint32_t members, const char* description)
{
    vadedi::VESKRegInfo_t reg;
    std::memset(static_cast<void*>(&reg), 0, sizeof reg);
    vadedi::AssignString(reg.name, name, sizeof reg.name);
    vadedi::AssignString(reg.description, description, sizeof reg.description);
    reg.regNumber = id;
    reg.bitsWide = bits;
    reg.attribute = access;
    reg.details.type = members ? vadedi::VESK_REGTYPE_Compound : vadedi::VESK_REGTYPE_Simple;
    reg.details.count = members;
    return reg;
}

TEST_F(EngineRunServices, ARegisterListingShowsCompoundMembersOnceIndentedUnderTheirRegister)
{
    ServiceTarget core("core", true);
    core.features.nrRegisterGroups = 1;
    vadedi::VESKRegGroup_t group{};
    vadedi::AssignString(group.name, "Core", sizeof group.name);
    vadedi::AssignString(group.description, "core registers", sizeof group.description);
    group.numRegsInGroup = 3;
    core.groups = {group};
    core.registers = {registerInfo(0, "R0", 32, vadedi::VESK_REG_READ_WRITE, 0, "first"),
                      registerInfo(1, "PAIR", 64, vadedi::VESK_REG_READ_ONLY, 1, "a pair"),
                      registerInfo(2, "LOW", 32, vadedi::VESK_REG_WRITE_ONLY_RESTRICTED, 0, "its low half")};
    core.compoundMembers[1] = {2};
    add(core);
    const std::string file = scratchPath("registers.txt");
    EXPECT_TRUE(zav::zav_check_registers(file));
    engine->connect(nullptr);
    engine->init();
    const std::string registers =
        "## Register R0" + std::string(28, ' ') + " (   0id,  32bit, RW,   0lsb,   Simple) first\n" +
        "## Register PAIR" + std::string(26, ' ') + " (   1id,  64bit, RO,   0lsb, Compound) a pair\n" +
        "##     Register LOW" + std::string(23, ' ') + " (   2id,  32bit, WO,   0lsb,   Simple) its low half\n";
    const std::string rule = "#" + std::string(94, '-') + "\n";
    EXPECT_EQ(fileText(file), rule + "# Instance core (ServiceTarget)\n## targetFeatures.nrRegisterGroups=1\n" +
                                  "## All registers (groupId=VESK_REG_ALLGROUPS, numRegs=3)\n" + registers +
                                  "## Register Group 'Core' (groupID=0, numRegs=3, isPseudo=0, "
                                  "description='core registers')\n" +
                                  registers + rule);
    EXPECT_TRUE(controller().reports.of("error").empty());
    engine->end();
}

TEST_F(EngineRunServices, AMemoryListingLeavesOutUnknownDwarfIdsAndEndianness)
{
    ServiceTarget core("core", true);
    core.spaces[0].dwarfMemSpaceId = 0xFFFFFFFF;
    core.spaces[0].endianness = 7;
    core.spaces[0].maxAddress = 0xFFFF;
    vadedi::AssignString(core.spaces[0].description, "main memory", sizeof core.spaces[0].description);
    add(core);
    const std::string file = scratchPath("memory.txt");
    EXPECT_TRUE(zav::zav_list_memory(file));
    engine->connect(nullptr);
    engine->init();
    const std::string listing = fileText(file);
    EXPECT_NE(listing.find("\n# Instance core\n## Memory space 'Memory' (id=0) [0x0..0xFFFF], 8 bit MAU, program ,  "
                           "endian, fixed invariance: main memory\n#" + std::string(94, '-') + "\n"),
              std::string::npos)
        << listing;
    engine->end();
}

// Start addresses and breakpoints.

TEST_F(EngineRunServices, StartAddressesAndBreakpointsGoToTheOnlyCoreOrAreReported)
{
    ServiceTarget core("core", true), io("io", false);
    add(core);
    add(io);
    zav::zav_set_start_pc("", 0x8000);
    zav::zav_add_breakpoint("", 0x8100, false, 0);
    zav::zav_add_breakpoint("cpre", 0x8200, false, 0);
    engine->addBreakPoint("core", 0x8300, false, 0, "0");
    engine->addBreakPoint("core", 0x8400, false, 0, "0x0z");
    start();
    EXPECT_EQ(core.pc, 0x8000u);
    ASSERT_EQ(core.breakpoints.size(), 2u);
    EXPECT_EQ(core.breakpoints[0].address.location.addr, 0x8100u);
    EXPECT_EQ(core.breakpoints[1].address.location.addr, 0x8300u);
    EXPECT_TRUE(reported("warning", "breakpoint error", "target instance \"cpre\" not found, did you mean \"core\"?"));
    EXPECT_TRUE(reported("warning", "parameter error", "Failed for instance 'core': memory space '0x0z' is not found\n"));
    engine->end();
}

TEST_F(EngineRunServices, WithTwoCoresAnUnnamedStartAddressIsReportedAndSkipped)
{
    ServiceTarget first("first", true), second("second", true);
    add(first);
    add(second);
    zav::zav_set_start_pc("", 0x8000);
    zav::zav_add_breakpoint("", 0x8100, false, 0);
    start();
    EXPECT_EQ(first.pc, 0u);
    EXPECT_TRUE(first.breakpoints.empty());
    EXPECT_TRUE(reported("warning", "set start PC error",
                         "platform has multiple cores, to set PC for a specific core instance, use option '--start "
                         "INST=ADDRESS'"));
    EXPECT_TRUE(reported("warning", "breakpoint error",
                         "platform has multiple cores, to set a breakpoint into a specific core instance use option "
                         "'-b INST=ADDRESS'"));
    engine->end();
}

TEST_F(EngineRunServices, AnApplicationPatternLoadsOnlyTheFirstMatchingTarget)
{
    ServiceTarget a("cluster.cpu0", true), b("cluster.cpu1", true);
    add(b);
    add(a);
    zav::zav_load_application("cluster.cpu?", "app.elf");
    zav::zav_load_application("nothing*", "app.elf");
    zav::zav_load_data("cluster.cpu0", "data.bin", "0x100");
    EXPECT_EQ(a.loaded, (std::vector<std::string>{"app.elf"}));
    EXPECT_TRUE(b.loaded.empty());
    EXPECT_TRUE(reported("warning", "load application failed", "'app.elf': target instance not found: 'nothing*'"));
    EXPECT_TRUE(reported("warning", "load data failed", "'data.bin': target instance not found: 'cluster.cpu0'"));
}

// Checkpoints.

TEST_F(EngineRunServices, ASavedCheckpointRestoresIntoAFreshSimulation)
{
    const std::string directory = scratchPath("checkpoint");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    // The saving simulation runs in a process of its own, so that the restore below
    // meets a fresh engine.
    EXPECT_EXIT_IN_TIME(
        {
            ServiceTarget saved("board.core", true);
            saved.state = 42;
            add(saved);
            controller().scheduler.setGlobalQuantum(uint64_t(777));
            zav::zav_save_checkpoint(directory);
            start();
            engine->end();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(fileText(directory + "/board.core-state"), "42");
    EXPECT_NE(fileText(directory + "/SIMULATIONENGINE-root").find("777"), std::string::npos);

    ServiceTarget restored("board.core", true);
    add(restored);
    zav::zav_restore_checkpoint(directory);
    start();
    EXPECT_EQ(restored.state, 42u);
    EXPECT_EQ(controller().scheduler.getGlobalQuantum(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr)),
              777u);
    engine->end();
}

// A save is all or nothing: the target before the failing one was written, yet nothing of
// the save is put in place, and the folder keeps what it held.
TEST_F(EngineRunServices, ATargetWhoseSaveFailsIsReportedAndNothingOfTheSaveIsPutInPlace)
{
    const std::string directory = scratchPath("partial");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    std::ofstream(directory + "/good-state") << "earlier";
    ServiceTarget good("good", false), failing("failing", false);
    failing.saves = false;
    good.state = 5;
    add(good);
    add(failing);
    zav::zav_save_checkpoint(directory);
    start();
    engine->end();
    EXPECT_TRUE(reported("warning", "save command failed", "Target failing checkpoint did not save correctly.\n"));
    EXPECT_TRUE(reported("error", "Checkpoint save did not complete",
                         directory + " keeps the checkpoint it held before"));
    EXPECT_EQ(fileText(directory + "/good-state"), "earlier");
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"good-state"});
}

// Exit codes.

// A component trace with one exit-code source of the given field types.
struct ExitCodeTrace
{
    ExitCodeTrace(ZIVO::v1::EventFieldType::Type exitCode, ZIVO::v1::EventFieldType::Type reason)
    {
        source->AddField("EXITCODE", "exit code", exitCode, 4, 0);
        source->AddField("KIND", "kind", ZIVO::v1::EventFieldType::FT_STRING, 0, 64);
        source->AddField("REASON", "reason", reason, reason == ZIVO::v1::EventFieldType::FT_STRING ? 0 : 4,
                         reason == ZIVO::v1::EventFieldType::FT_STRING ? 64 : 0);
        trace.AddTraceSource(source);
    }
    fab::ComponentTrace trace{"Core", "1.0"};
    fab::EventSourceBase* source = new fab::EventSourceBase("ArchMsg.Error.exit_code", "software exit");
};

TEST_F(EngineRunServices, ExitCodesAreCollectedInOrderUntilTheEndOfTracing)
{
    ServiceTarget core("core", true), other("other", true);
    ExitCodeTrace coreTrace(ZIVO::v1::EventFieldType::FT_INT, ZIVO::v1::EventFieldType::FT_STRING);
    ExitCodeTrace otherTrace(ZIVO::v1::EventFieldType::FT_INT, ZIVO::v1::EventFieldType::FT_INT);
    core.trace = &coreTrace.trace;
    other.trace = &otherTrace.trace;
    add(core);
    add(other);
    start();
    coreTrace.source->fireEvent(int32_t(3), "exit", "done");
    otherTrace.source->fireEvent(int32_t(-1), "abort", int32_t(9));
    coreTrace.source->fireEvent(int32_t(0), "exit", "again");
    engine->end();
    coreTrace.source->fireEvent(int32_t(5), "late", "ignored");
    const std::vector<zav::zav_exitcode_entry> codes = zav::zav_get_exitcode_list();
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0].exitCode, 3);
    EXPECT_EQ(codes[0].component, "core");
    EXPECT_EQ(codes[0].kind, "exit");
    EXPECT_EQ(codes[0].reason, "done");
    EXPECT_EQ(codes[1].exitCode, -1);
    EXPECT_EQ(codes[1].component, "other");
    EXPECT_EQ(codes[1].kind, "abort");
    EXPECT_EQ(codes[1].reason, "");
    EXPECT_EQ(codes[2].reason, "again");
}

TEST_F(EngineRunServices, AnExitCodeSourceWithAnUnsignedCodeIsSkipped)
{
    ServiceTarget core("core", true);
    ExitCodeTrace coreTrace(ZIVO::v1::EventFieldType::FT_UINT, ZIVO::v1::EventFieldType::FT_STRING);
    core.trace = &coreTrace.trace;
    add(core);
    controller().reports.verbosity = 500;
    start();
    coreTrace.source->fireEvent(uint32_t(3), "exit", "done");
    EXPECT_TRUE(engine->getExitcodeList().empty());
    EXPECT_TRUE(reported("info500", "SimulationEngine",
                         "registerExitCodeTrace(): trace source ArchMsg.Error.exit_code of component core - EXITCODE is "
                         "not an integer type -> skipping\n"));
    engine->end();
}

}  // namespace
