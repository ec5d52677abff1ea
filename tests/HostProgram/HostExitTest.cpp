// A host that ends without releasing the broker, as a crash handler, a quick tool or a
// debugger that quits does: by a return from main or by exit on any of its threads, with
// plug-ins loaded or not, the process ends with the host's own status, whatever state the
// simulation thread is in then. And a child the host forks (without an exec) ends as it
// would without the library, by exit, _exit or a return, whatever the platform's threads
// were doing at the fork.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DemoRun.h"
#include "Framework/Base/Process/ProcessSingletonRecords.h"
#include "HostRun.h"
#include "support/Descriptor.h"
#include "support/FreePort.h"
#include "support/ProcessTableRefusal.h"
#include "support/ReadUntil.h"
#include "support/Terminal.h"

namespace {

using HostExitClock = std::chrono::steady_clock;

// How long the exit may take once the host printed its last line: the exit itself does
// little, so only a hang outlasts it.
constexpr std::chrono::seconds HostExitBound{120};
// How long the host may take to reach its last line, under the sanitizers on a loaded machine.
constexpr std::chrono::minutes HostLastLineBound{5};

// A variable of a host's environment: its name and value.
using Variable = std::pair<std::string, std::string>;

// The model library of the test platform.
std::string testModel()
{
    return halvane_test::buildPath("HOST_MODEL_DIR") + "/model/" HOST_MODEL_NAME;
}

// The host of `build` on `model` with `steps` and the variables of `environment`, made
// before a fork so that the child only sets its environment and executes it.
struct HostCommand
{
    HostCommand(const std::string& model, const std::vector<std::string>& steps,
                std::vector<Variable> environment = {}, LauncherBuild build = LauncherBuild::Instrumented)
        : words{halvane_test::buildPath(build == LauncherBuild::Release ? "RELEASE_HOST_PROGRAM" : "HOST_PROGRAM"),
                model},
          registry(halvane_test::buildPath(build == LauncherBuild::Release ? "RELEASE_SINGLETON_REGISTRY"
                                                                          : "SINGLETON_REGISTRY")),
          environment(std::move(environment))
    {
        words.insert(words.end(), steps.begin(), steps.end());
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
    }

    [[noreturn]] void exec(const std::string& asanOptions)
    {
        ::setenv("PLINTOR_SINGLETON_REGISTRY", registry.c_str(), 1);
        ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
        for (const Variable& variable : environment)
            ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
        ::execv(argv[0], argv.data());
        _exit(127);
    }

    std::vector<std::string> words;
    std::vector<char*> argv;
    std::string registry;
    std::vector<Variable> environment;
};

struct EndedHost
{
    std::string output;
    bool exitedInTime = false;
    // The status it exited with, or 128 and the signal that ended it.
    int exitCode = -1;
    pid_t pid = -1;
};

// Runs the host of `build` on `model` with `steps` and the variables of `environment`, its
// standard error merged into the output. From the moment its output holds `lastLine` the
// host has HostExitBound to end; one that does not is killed.
EndedHost runHostToItsExit(const std::string& model, const std::vector<std::string>& steps,
                           const std::string& lastLine, const std::string& asanOptions,
                           std::vector<Variable> environment = {}, LauncherBuild build = LauncherBuild::Instrumented)
{
    HostCommand host(model, steps, std::move(environment), build);

    EndedHost result;
    int out[2];
    if (::pipe(out) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        host.exec(asanOptions);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return result;
    }
    result.pid = pid;
    HostExitClock::time_point deadline = HostExitClock::now() + HostLastLineBound;
    bool lastLineSeen = false;
    bool ended = false;
    while (!ended && HostExitClock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HostExitClock::now());
        pollfd readable{out[0], POLLIN, 0};
        if (::poll(&readable, 1, int(left.count()) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        ended = got <= 0;
        if (got > 0)
            result.output.append(buffer, std::size_t(got));
        if (!lastLineSeen && result.output.find(lastLine) != std::string::npos) {
            lastLineSeen = true;
            deadline = HostExitClock::now() + HostExitBound;
        }
    }
    ::close(out[0]);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitedInTime = ended && lastLineSeen;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(HostExit, AHostThatNeverReleasesTheBrokerEndsByItsExit)
{
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const std::string asanWithoutLeaks = asan.empty() ? "detect_leaks=0" : asan + ":detect_leaks=0";
    const struct
    {
        const char* title;
        std::vector<std::string> steps;
        const char* lastLine;
        // A simulation alive at the exit still holds what it uses: no leak to look for.
        std::string asanOptions;
    } cases[] = {
        {"the simulation thread waits for the host", {}, "broker ok\n", asan},
        {"the simulation runs", {"instantiate", "run", "0"}, "run status=0\n", asanWithoutLeaks},
    };
    for (const auto& c : cases) {
        const EndedHost run = runHostToItsExit(testModel(), c.steps, c.lastLine, c.asanOptions);
        EXPECT_TRUE(run.exitedInTime) << c.title << ": not ended " << HostExitBound.count()
                                      << " s after its last line\n"
                                      << run.output;
        EXPECT_EQ(run.exitCode, 0) << c.title << "\n" << run.output;
    }
}

// A host ends with its own status, with the trace plug-in loaded: from any thread, and
// from a callback on the simulation thread as the run ends. A debugger's host (the test
// platform, held for the debugger or run) has the plug-in's instance as a debug target,
// which the engine calls back; so has the debug server. A host of the launcher's words
// (the platform's demo) exits while the software runs and uses what the exit destroys.
// The simulation alive at the exit holds what it uses: no leak to look for.
TEST(HostExit, AHostWithATracePluginEndsWithItsOwnStatus)
{
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const std::string asanWithoutLeaks = asan.empty() ? "detect_leaks=0" : asan + ":detect_leaks=0";
    const std::string plugin = halvane_test::buildPath("KORRIN_TRACE_LIBRARY");
    // The demo on the launcher's words and `more`, then `end`.
    const auto demo = [](std::vector<std::string> more, std::vector<std::string> end) {
        std::vector<std::string> steps{"configure"};
        for (const std::string& argument : demoArguments())
            steps.push_back(argument);
        steps.insert(steps.end(), {"-C", "disable_visualisation=1"});
        steps.insert(steps.end(), more.begin(), more.end());
        steps.insert(steps.end(), {"--", "instantiate"});
        steps.insert(steps.end(), end.begin(), end.end());
        return steps;
    };
    const halvane_test::PortRange ports = halvane_test::freshPortRange();
    const std::vector<std::string> debugServer{"--quenta-server", "--quenta-port-range",
                                               std::to_string(ports.first) + ":" + std::to_string(ports.last)};
    const std::string platform = halvane_test::buildPath("PLATFORM_MODEL");
    const struct
    {
        const char* title;
        std::string model;
        const char* variable;
        std::vector<std::string> steps;
        const char* lastLine;
        int status;
    } cases[] = {
        {"a return from main", testModel(), "KV_PLUGINS", {"instantiate"}, "instantiate ok\n", 0},
        {"exit(5) on the main thread", testModel(), "KV_PLUGINS", {"instantiate", "exit", "5", "main"},
         "instantiate ok\n", 5},
        {"exit(6) on a host thread", testModel(), "KV_PLUGINS", {"instantiate", "exit", "6", "thread"},
         "instantiate ok\n", 6},
        {"exit(7) on a host thread as the platform runs", testModel(), "KV_PLUGINS",
         {"instantiate", "run", "0", "exit", "7", "thread"}, "run status=0\n", 7},
        {"exit(5) with the older variable", testModel(), "KV_TRACE_PLUGINS", {"instantiate", "exit", "5", "main"},
         "instantiate ok\n", 5},
        {"exit(9) in a callback on the simulation thread", testModel(), "KV_PLUGINS",
         {"instantiate", "exit-in-callback", "9"}, "instantiate ok\n", 9},
        {"the demo, a return from main", platform, "KV_PLUGINS", demo({}, {}), "instantiate ok\n", 0},
        {"the demo, exit(5) on the main thread", platform, "KV_PLUGINS", demo({}, {"exit", "5", "main"}),
         "instantiate ok\n", 5},
        {"the demo, exit(6) on a host thread", platform, "KV_PLUGINS", demo({}, {"exit", "6", "thread"}),
         "instantiate ok\n", 6},
        {"the demo with the debug server, exit(7) on a host thread", platform, "KV_PLUGINS",
         demo(debugServer, {"exit", "7", "thread"}), "instantiate ok\n", 7},
    };
    for (const auto& c : cases) {
        const EndedHost run =
            runHostToItsExit(c.model, c.steps, c.lastLine, asanWithoutLeaks, {{c.variable, plugin}});
        EXPECT_TRUE(run.exitedInTime) << c.title << ": not ended " << HostExitBound.count()
                                      << " s after its last line\n"
                                      << run.output;
        EXPECT_EQ(run.exitCode, c.status) << c.title << "\n" << run.output;
    }
}

// A debugger's host that never configures, with a plug-in of the debug server in KV_PLUGINS:
// the plug-in loads as the host's own thread asks for the parameters, while the simulation
// thread waits for the host to instantiate. The host instantiates, runs and ends with its
// own status, as it does without the plug-in.
TEST(HostExit, AHostWithADebugServerPluginAndNoConfigureEndsWithItsOwnStatus)
{
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const std::string asanWithoutLeaks = asan.empty() ? "detect_leaks=0" : asan + ":detect_leaks=0";
    const std::string plugin = halvane_test::buildPath("QUENTA_OTHER_TEST_PLUGIN");
    const struct
    {
        const char* title;
        std::vector<std::string> steps;
        const char* lastLine;
        int status;
    } cases[] = {
        {"a return from main", {"instantiate"}, "instantiate ok\n", 0},
        {"exit(7) on a host thread as the platform runs", {"instantiate", "run", "0", "exit", "7", "thread"},
         "run status=0\n", 7},
    };
    for (const auto& c : cases) {
        const EndedHost run =
            runHostToItsExit(testModel(), c.steps, c.lastLine, asanWithoutLeaks, {{"KV_PLUGINS", plugin}});
        EXPECT_TRUE(run.exitedInTime) << c.title << ": not ended " << HostExitBound.count()
                                      << " s after its last line\n"
                                      << run.output;
        EXPECT_EQ(run.exitCode, c.status) << c.title << "\n" << run.output;
    }
}

// Whether this user's process table lists a process of id `pid`; a table not there lists none.
bool processTableLists(pid_t pid)
{
    using ProcessSingleton::GlobalTable;
    const std::string file = "/dev/shm/" + halvane_test::processTableName("KV_GLB_ObjectRegistry", ::getuid());
    const halvane_test::Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    GlobalTable table{};
    if (descriptor.get() < 0 || ::pread(descriptor.get(), &table, sizeof table, 0) != ssize_t(sizeof table))
        return false;
    auto* const end = table.entries + std::min<uint64_t>(table.used, GlobalTable::Capacity);
    return std::any_of(table.entries, end, [pid](const auto& entry) { return entry.processId == uint32_t(pid); });
}

// A host of the platform that ends by exit(5) on its main thread with every descriptor its
// limit allows open, or all but one or two (enough for the holder's file of the process's
// records, or for it and their table), ends with its own status and nothing said of the
// records: an entry it cannot take out of their table as it ends is left to a purge, which
// the next run makes. The records are kept in that table (without the registry library).
// The release build runs: the sanitizer runtime needs descriptors of its own at the limit.
TEST(HostExit, AHostAtItsDescriptorLimitEndsWithItsOwnStatus)
{
    if (::access(halvane_test::buildPath("RELEASE_HOST_PROGRAM").c_str(), X_OK) != 0)
        GTEST_SKIP() << "the release build has no host program (a build without the tests)";
    const std::string model = halvane_test::buildPath("RELEASE_PLATFORM_MODEL");
    const std::vector<Variable> withoutRegistry{{"PLINTOR_USE_SINGLETON_REGISTRY", "0"}};
    for (const char* spare : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string(spare) + " descriptors to spare");
        std::vector<std::string> steps{"configure"};
        for (const std::string& argument : demoArguments())
            steps.push_back(argument);
        steps.insert(steps.end(), {"-C", "disable_visualisation=1", "--", "instantiate", "fill-descriptors", spare,
                                   "exit", "5", "main"});
        const EndedHost run =
            runHostToItsExit(model, steps, "descriptors filled", "", withoutRegistry, LauncherBuild::Release);
        EXPECT_TRUE(run.exitedInTime) << run.output;
        EXPECT_EQ(run.exitCode, 5) << run.output;
        EXPECT_EQ(occurrences(run.output, "Error:") + occurrences(run.output, "ERROR:"), 0u) << run.output;

        const EndedHost next =
            runHostToItsExit(model, {}, "broker ok\n", "", withoutRegistry, LauncherBuild::Release);
        EXPECT_TRUE(next.exitedInTime) << next.output;
        EXPECT_EQ(next.exitCode, 0) << next.output;
        EXPECT_FALSE(processTableLists(run.pid)) << "the entry of the host that ended at its limit is still listed";
    }
}

// A host of the platform that ends by std::quick_exit, on its main thread or on one of its
// own, ends the run as exit does: its save made whole, the trace plug-in's file written out
// to its last line, and its entry out of the process's records' table (without the registry
// library), the process ending with the host's status. The enclave's core runs to a
// breakpoint first, which ends the run there, so that the trace holds what it ran.
TEST(HostExit, AHostThatEndsByQuickExitEndsTheRunAsExitDoes)
{
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const std::string asanWithoutLeaks = asan.empty() ? "detect_leaks=0" : asan + ":detect_leaks=0";
    const std::vector<Variable> withoutRegistry{{"PLINTOR_USE_SINGLETON_REGISTRY", "0"}};
    for (const char* from : {"main", "thread"}) {
        SCOPED_TRACE(std::string("quick_exit(5) on ") + (from == std::string("main") ? "the main thread" : "a host thread"));
        const Scratch folder("halvane-quick-exit");
        ASSERT_FALSE(folder.path().empty());
        const std::string save = folder.path() + "/ck";
        const std::string trace = folder.path() + "/run.trace";
        ASSERT_EQ(::mkdir(save.c_str(), 0700), 0);
        std::vector<std::string> steps{"configure"};
        for (const std::string& argument : demoArguments())
            steps.push_back(argument);
        steps.insert(steps.end(), {"-C", "disable_visualisation=1", "-C", "se.nvm.use_image_file=0", "-C",
                                   "se.nvm.update_raw_image=0", "-s", save, "--plugin",
                                   halvane_test::buildPath("KORRIN_TRACE_LIBRARY"), "-C",
                                   "TRACE.libKorrinTrace.trace-file=" + trace, "-C",
                                   "TRACE.libKorrinTrace.trace-inst-stem=se.cpu", "-b", "se.cpu=0x300001a8", "--",
                                   "instantiate", "wait-stop", "se.cpu", "0x300001a8", "240000",
                                   "quick-exit", "5", from});
        const EndedHost run = runHostToItsExit(halvane_test::buildPath("PLATFORM_MODEL"), steps,
                                               "wait-stop status=0\n", asanWithoutLeaks, withoutRegistry);
        EXPECT_TRUE(run.exitedInTime) << run.output;
        EXPECT_EQ(run.exitCode, 5) << run.output;
        EXPECT_EQ(occurrences(run.output, "Checkpoint saved: " + save + " holds this run's checkpoint, whole"), 1u)
            << run.output;
        EXPECT_NE(contentsOf(save + "/checkpoint").find("\nend\n"), std::string::npos) << "no whole save";
        const std::string traced = contentsOf(trace);
        EXPECT_TRUE(!traced.empty() && traced.back() == '\n') << "the trace is cut after " << traced.size() << " bytes";
        EXPECT_FALSE(processTableLists(run.pid)) << "the host's entry is left in the table";
    }
}

// A host thread that ends the host by exit or quick_exit as the run's own end begins its
// save (the save's folder of new records appears), while the main thread waits for the end
// and then releases the broker, as the guide's example does, or only waits: the exit's
// release lets the simulation thread finish the save with everything it uses still there,
// a waitForEnd or Release that meets it is harmless, and the process ends with the exit's
// status, its save whole.
TEST(HostExit, AnExitAsTheSaveBeginsMakesTheSaveAndEndsWithItsStatus)
{
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // A host thread that waits for the end holds what it obtained: no leak to look for.
    const std::string asanWithoutLeaks = asan.empty() ? "detect_leaks=0" : asan + ":detect_leaks=0";
    const struct
    {
        const char* end;
        std::vector<std::string> mainThread;
    } cases[] = {
        {"exit", {"wait-end", "release-broker"}},
        {"exit", {"park"}},
        {"quick-exit", {"wait-end", "release-broker"}},
        {"quick-exit", {"park"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.end) + "(3) as the save begins, the main thread: " + c.mainThread.front());
        const Scratch folder("halvane-exit-in-save");
        ASSERT_FALSE(folder.path().empty());
        const std::string save = folder.path() + "/ck";
        ASSERT_EQ(::mkdir(save.c_str(), 0700), 0);
        std::vector<std::string> steps{"configure"};
        for (const std::string& argument : demoArguments())
            steps.push_back(argument);
        steps.insert(steps.end(), {"-C", "disable_visualisation=1", "-C", "se.nvm.use_image_file=0", "-C",
                                   "se.nvm.update_raw_image=0", "-s", save, "--", "instantiate", "exit-as-made",
                                   c.end, "3", save + "/.checkpoint.new"});
        steps.insert(steps.end(), c.mainThread.begin(), c.mainThread.end());
        const EndedHost run = runHostToItsExit(halvane_test::buildPath("PLATFORM_MODEL"), steps, "instantiate ok\n",
                                               asanWithoutLeaks);
        EXPECT_TRUE(run.exitedInTime) << run.output;
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_EQ(occurrences(run.output, "Checkpoint saved: " + save + " holds this run's checkpoint, whole"), 1u)
            << run.output;
        EXPECT_NE(contentsOf(save + "/checkpoint").find("\nend\n"), std::string::npos) << "no whole save";
    }
}

// Children the host forks while the trace plug-in holds lines of its trace (the run ended
// at a breakpoint, the trace onto standard output), from its callback as the run shuts down,
// each ending by exit: a child's exit writes none of the parent's lines and touches none of
// the records it has already destroyed. The parent's trace comes once, whole. The forks come
// from the callback, on the simulation thread, while no thread of the parent allocates: a
// child of a fork made during another thread's allocation would wait in the address
// sanitizer's allocator, whose locks no fork takes.
TEST(HostExit, AChildForkedWhileThePluginTracesEndsByExitWithoutItsTrace)
{
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // A child holds the platform's records, which the parent frees: no leak to look for.
    const std::string asanWithoutLeaks = asan.empty() ? "detect_leaks=0" : asan + ":detect_leaks=0";
    constexpr int Forks = 4;
    std::vector<std::string> steps{"configure"};
    for (const std::string& argument : demoArguments())
        steps.push_back(argument);
    steps.insert(steps.end(), {"-C", "disable_visualisation=1", "--plugin", halvane_test::buildPath("KORRIN_TRACE_LIBRARY"),
                               "-C", "TRACE.libKorrinTrace.trace-file=STDOUT", "-C",
                               "TRACE.libKorrinTrace.trace-inst-stem=se.cpu", "-b", "se.cpu=0x300001a8", "--",
                               "fork-at-shutdown", std::to_string(Forks), "instantiate", "wait-end",
                               "release-broker"});
    const EndedHost run = runHostToItsExit(halvane_test::buildPath("PLATFORM_MODEL"), steps, "wait-end returned\n",
                                           asanWithoutLeaks);
    EXPECT_TRUE(run.exitedInTime) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(occurrences(run.output, "child ended status=0"), std::size_t(Forks)) << run.output;
    EXPECT_EQ(occurrences(run.output, "runtime error"), 0u) << run.output;
    EXPECT_EQ(occurrences(run.output, " IT (0) "), 1u) << "the trace's first line, once";
    EXPECT_EQ(occurrences(run.output, " IT (1) "), 1u) << "the trace's second line, once";
}

// Where a host's standard output and error go: both into one pipe, or both onto a terminal.
enum class Output
{
    Pipe,
    Terminal,
};

struct ForkingHost
{
    std::string output;
    bool ended = false;
    int exitCode = -1;
};

// Runs the host on the test platform with `steps`, both its streams onto `onto`, and reads
// them until every writer closed them (the children a host forks hold them too). A host
// that outlasts HostLastLineBound is killed.
ForkingHost runHostOnto(Output onto, const std::vector<std::string>& steps)
{
    HostCommand host(testModel(), steps);
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // A child holds the platform's records, which the parent frees: no leak to look for.
    const std::string asanWithoutLeaks = asan.empty() ? "detect_leaks=0" : asan + ":detect_leaks=0";

    ForkingHost result;
    halvane_test::Terminal terminal;
    halvane_test::Descriptor reader, writer;
    if (onto == Output::Terminal) {
        reader.reset(::dup(terminal.master.get()));
        writer.reset(::dup(terminal.slave.get()));
        terminal.slave.reset();
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return result;
        reader.reset(ends[0]);
        writer.reset(ends[1]);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(writer.get(), STDOUT_FILENO);
        ::dup2(writer.get(), STDERR_FILENO);
        host.exec(asanWithoutLeaks);
    }
    writer.reset();
    if (pid < 0)
        return result;
    result.ended = halvane_test::readInto(reader.get(), result.output, HostExitClock::now() + HostLastLineBound,
                                          [] { return false; });
    if (!result.ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The lines of `output`, without a terminal's carriage returns, sorted: what a run said,
// whatever order its threads said it in.
std::vector<std::string> sortedLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines of a run of the fork step that are the parent's: all but the child's own and
// the host's line on its end.
std::vector<std::string> parentLines(const std::string& output)
{
    std::vector<std::string> lines = sortedLines(output);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) {
                                   return line == "child out" || line == "child err" ||
                                          line.rfind("child ended", 0) == 0;
                               }),
                lines.end());
    return lines;
}

// A child forked from the main thread or from a thread of the host's, while the platform
// runs, while it waits for its host (built, not run) or after the host released it, ends by
// exit, _exit or a return, its stdout a pipe or a terminal: the host waits for it (a child
// that outlasts the host's bound is killed and said to hang), its lines come once each, and
// the parent says what it says without the fork. The child's exit neither waits for the
// platform's threads, which are the parent's, nor takes down what they use.
TEST(HostExit, AChildTheHostForksEndsAsItWouldWithoutTheLibrary)
{
    const struct
    {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
    } phases[] = {
        {"while the platform runs", {"instantiate", "run", "0"}, {"stop", "0", "release-sim", "release-broker"}},
        {"before the platform's release", {"instantiate"}, {"release-sim", "release-broker"}},
        {"after the platform's end", {"instantiate", "run", "0", "stop", "0", "release-sim", "release-broker"}, {}},
    };
    for (const Output onto : {Output::Pipe, Output::Terminal}) {
        for (const auto& phase : phases) {
            std::vector<std::string> unforked = phase.before;
            unforked.insert(unforked.end(), phase.after.begin(), phase.after.end());
            const ForkingHost baseline = runHostOnto(onto, unforked);
            ASSERT_TRUE(baseline.ended && baseline.exitCode == 0) << baseline.output;
            for (const char* end : {"exit", "_exit", "return"}) {
                for (const char* from : {"main", "thread"}) {
                    SCOPED_TRACE(std::string(onto == Output::Pipe ? "a pipe" : "a terminal") + ", " + phase.name +
                                 ", by " + end + " from the " + from + " thread");
                    std::vector<std::string> steps = phase.before;
                    steps.insert(steps.end(), {"fork", end, from});
                    steps.insert(steps.end(), phase.after.begin(), phase.after.end());
                    const ForkingHost run = runHostOnto(onto, steps);
                    ASSERT_TRUE(run.ended) << "still running\n" << run.output;
                    EXPECT_EQ(run.exitCode, 0) << run.output;
                    EXPECT_EQ(occurrences(run.output, "child ended status=0"), 1u) << run.output;
                    EXPECT_EQ(occurrences(run.output, "child out"), 1u) << run.output;
                    EXPECT_EQ(occurrences(run.output, "child err"), 1u) << run.output;
                    EXPECT_EQ(parentLines(run.output), sortedLines(baseline.output)) << run.output;
                }
            }
        }
    }
}

}  // namespace
