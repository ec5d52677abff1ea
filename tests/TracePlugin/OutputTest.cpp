// Where the trace goes: the shared stream, the environment's file, one file per core; and
// what an instance never released leaves in its file at the exit or its library's unload.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TraceRig.h"
#include "TracePlugin/Binding/PerComponent.h"
#include "support/ExitInTime.h"
#include "support/TestPaths.h"

// The leak checker's, where the tests run under it: what is allocated from now on in this
// thread is not reported (the open trace file's stream among it).
extern "C" void __lsan_disable() __attribute__((weak));

namespace {

using korrin_test::readFile;
using korrin_test::TestCore;
using korrin_test::TraceRig;
using korrin_test::Values;

TEST(KorrinTraceOutput, FileNamesSplitIntoStemAndExtension)
{
    struct Case
    {
        const char* name;
        const char* defaultName;
        const char* stem;
        const char* extension;
    };
    for (const Case& c : {Case{"trace.log", "korrin.log", "trace", ".log"}, Case{"a.b.c", "", "a.b", ".c"},
                          Case{"run.d/out", "korrin.log", "run.d/out", ""}, Case{"plain", "x.y", "plain", ""},
                          Case{"logs/", "korrin.log", "logs/korrin", ".log"},
                          Case{"logs\\", "dir/korrin.log", "logs\\korrin", ".log"},
                          Case{"logs/", "", "logs/", ""}, Case{"", "korrin.log", "korrin", ".log"},
                          Case{"", "", "", ""}}) {
        const std::pair<std::string, std::string> split = korrin::splitFileName(c.name, c.defaultName);
        EXPECT_EQ(split.first, c.stem) << c.name;
        EXPECT_EQ(split.second, c.extension) << c.name;
    }
}

// Sets an environment variable for one test.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { unsetenv(name_); }

private:
    const char* name_;
};

TEST(KorrinTraceOutput, AnEmptyTraceFileTakesTheEnvironmentsFile)
{
    TestCore core;
    TraceRig rig(core);
    ScopedVariable log("ZIVO_KORRIN_LOG", rig.traceFile);
    ASSERT_EQ(rig.start(Values(), false), vadedi::VESK_STATUS_OK);
    core.run(1);
    EXPECT_EQ(rig.release(), "1 clk IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n");
}

TEST(KorrinTraceOutput, AFileThatCannotBeOpenedIsNamedAndFailsTheRegistration)
{
    struct Case
    {
        const char* traceFile;
        const char* environment;
        const char* message;
    };
    for (const Case& c : {Case{"", "/nonexistent/x",
                               "Error: Failed to open trace-file '/nonexistent/x' (from ZIVO_KORRIN_LOG): No such file or "
                               "directory\n"},
                          Case{"/nonexistent/y", nullptr,
                               "Error: Failed to open trace-file '/nonexistent/y': No such file or directory\n"}}) {
        TestCore core;
        TraceRig rig;
        rig.add("top.cpu", core);
        std::unique_ptr<ScopedVariable> log(c.environment ? new ScopedVariable("ZIVO_KORRIN_LOG", c.environment)
                                                          : nullptr);
        Values values;
        values.text(0, c.traceFile).number(19, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(rig.start(values, false), vadedi::VESK_STATUS_GeneralError) << c.traceFile;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST(KorrinTraceOutput, StandardStreamsAreNamedInCapitals)
{
    TestCore core;
    TraceRig rig(core);
    Values values;
    values.text(0, "STDOUT").number(19, 1);
    ASSERT_EQ(rig.start(values, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(rig.instance->output->stream(), stdout);
    testing::internal::CaptureStdout();
    core.run(1);
    EXPECT_TRUE(rig.instance->output->flush());
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 clk IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n");
    EXPECT_TRUE(rig.instance->openTraceFile("STDERR"));
    EXPECT_EQ(rig.instance->components.front()->output->stream(), stderr);
}

TEST(KorrinTraceOutput, OneFilePerCoreNamedAfterItsLabel)
{
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    std::string directory = korrin_test::tempPath("XXXXXX");
    ASSERT_NE(mkdtemp(&directory[0]), nullptr);
    ASSERT_EQ(chdir(directory.c_str()), 0);
    TestCore cpu0, cpu1;
    {
        TraceRig rig;
        rig.add("sys.cpu0", cpu0);
        rig.add("sys.cpu1", cpu1);
        Values values;
        values.text(0, "STDOUT").number(1, 1).number(19, 1);
        testing::internal::CaptureStdout();
        ASSERT_EQ(rig.start(values, false), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Writing to file 'STDOUT_cpu0'.\nWriting to file 'STDOUT_cpu1'.\n");
        EXPECT_FALSE(rig.instance->output);
        cpu0.run(1);
        cpu1.run(1);
        Values other;
        other.text(0, "other");
        EXPECT_EQ(rig.instance->SetParameters(other.count(), other.data(), nullptr),
                  vadedi::VESK_STATUS_ArgNotSupported);
    }
    EXPECT_EQ(readFile("STDOUT_cpu0"), "1 clk cpu0 IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n");
    EXPECT_EQ(readFile("STDOUT_cpu1"), "2 clk cpu1 IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n");
    ASSERT_EQ(chdir(previous), 0);
}

TEST(KorrinTraceOutput, AnUnopenablePerCoreFileIsNamed)
{
    TestCore core;
    TraceRig rig(core);
    Values values;
    values.text(0, "/nonexistent/").number(1, 1).number(19, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.start(values, false), vadedi::VESK_STATUS_GeneralError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Failed to open trace-file '/nonexistent/korrin.log': No such file or directory\n");
}

TEST(KorrinTraceOutput, ATraceFileSetWhileRunningTakesThePendingRecords)
{
    TestCore core;
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    core.run(1);
    const std::string first = rig.traceFile;
    rig.traceFile = korrin_test::tempPath("second.log");
    Values second;
    second.text(0, rig.traceFile);
    EXPECT_EQ(rig.instance->SetParameters(second.count(), second.data(), nullptr), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(readFile(first), "1 clk IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n");
    core.run(1);
    EXPECT_EQ(rig.release(), "2 clk IT (1) 00008008 e3a00001 A svc_s : mov r0,#1\n");
}

// A trace onto a full device: the failure of the write (unbuffered), of the close at the
// end (buffered) or of the close when the file is replaced is reported once through the
// simulation, naming the file and the cause, and the trace stops.
TEST(KorrinTraceOutput, AFailedWriteOrCloseIsReportedOnceThroughTheSimulation)
{
    std::string folder = korrin_test::tempPath("full-XXXXXX");
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    const std::string full = folder + "/full";
    if (mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
        std::system(("rm -rf " + folder).c_str());
        GTEST_SKIP() << "this process may not make a device node";
    }
    const std::string failure = "korrin: Failed to write trace-file '" + full + "': No space left on device";
    enum class When
    {
        Write,
        Release,
        Replace
    };
    struct Case
    {
        const char* what;
        bool unbuffered;
        When when;
    };
    for (const Case& c : {Case{"unbuffered", true, When::Write}, Case{"buffered", false, When::Release},
                          Case{"replaced", false, When::Replace}}) {
        TestCore core;
        TraceRig rig(core);
        halvane_test::PluginErrorReports reports;
        rig.offer(reports);
        Values values;
        values.text(0, full).number(19, 1).number(20, c.unbuffered ? 1 : 0);
        ASSERT_EQ(rig.start(values, false), vadedi::VESK_STATUS_OK) << c.what;
        core.run(3);
        EXPECT_EQ(reports.lines.size(), c.when == When::Write ? 1u : 0u) << c.what;
        EXPECT_EQ(rig.instance->components.front()->registered, c.when != When::Write) << c.what;
        if (c.when == When::Replace) {
            EXPECT_TRUE(rig.instance->openTraceFile(rig.traceFile)) << c.what;
            EXPECT_EQ(reports.lines.size(), 1u) << c.what;
        }
        core.run(2);
        rig.release();
        EXPECT_EQ(reports.lines, std::vector<std::string>{failure}) << c.what;
    }
    std::system(("rm -rf " + folder).c_str());
}

// The plug-in's factory of the library of `path`, loaded; null when it does not load.
ZIVO::v1::PluginFactory* loadedFactory(const std::string& path, void*& library)
{
    library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = library ? reinterpret_cast<vadedi::CAInterface* (*)()>(::dlsym(library, "GetCAInterface")) : nullptr;
    return entry ? static_cast<ZIVO::v1::PluginFactory*>(
                       entry()->ObtainInterface(ZIVO::v1::PluginFactory::IFNAME(), 1, nullptr))
                 : nullptr;
}

// The records of a file are written in blocks: a process that exits without releasing the
// instance still has in the file every line emitted, as it has what the stream buffered.
// So does one that first unloads (dlclose) the plug-in's library with the instance alive,
// as a host that never releases it may: the library's end leaves nothing in the stream for
// the exit to write through the library's functions, which are gone by then.
TEST(KorrinTraceOutput, AnExitWithoutReleaseKeepsEveryLineEmitted)
{
    for (const bool unloaded : {false, true}) {
        SCOPED_TRACE(unloaded ? "its library unloaded first" : "this program's");
        TestCore core;
        TraceRig rig(core);
        EXPECT_EXIT_IN_TIME(
            {
                // The instance stays unreleased: that is the point.
                if (__lsan_disable)
                    __lsan_disable();
                void* library = nullptr;
                ZIVO::v1::PluginFactory* factory =
                    unloaded ? loadedFactory(halvane_test::buildPath("KORRIN_TRACE_LIBRARY"), library)
                             : &korrin_test::pluginFactory();
                if (factory && rig.start(Values(), true, *factory) == vadedi::VESK_STATUS_OK)
                    core.run(3);
                if (library)
                    ::dlclose(library);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "");
        EXPECT_EQ(readFile(rig.traceFile), "1 clk IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n"
                                           "2 clk IT (1) 00008008 e3a00001 A svc_s : mov r0,#1\n"
                                           "3 clk IT (2) 00008008 e3a00001 A svc_s : mov r0,#1\n");
        rig.instance = nullptr;
    }
}

}  // namespace
