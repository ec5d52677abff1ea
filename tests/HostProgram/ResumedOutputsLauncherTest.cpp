// A resumed run's files go on where its save left them, through the real launcher: a UART's
// file through a save and two resumes, through a run killed as its save's list was put in
// place and one killed after it wrote past the save, reads as one straight run's; a file
// shortened, changed or replaced since the save starts afresh with a warning naming it, a
// new name starts its own file, and a restore that fails leaves the file as it was; the
// trace's file is recorded beside the UART's and goes on as it does; a file cut or filled
// again by another program as the run goes on is saved as it holds; a copy of a save
// resumed beside its original says that it cuts the file they share; and a save whose
// output cannot be written out fails, the folder keeping the save it held.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "DemoRun.h"
#include "FolderWatch.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "SaveLauncherRuns.h"

namespace resumed_outputs_launcher {

using save_launcher::snapshot;

// Prints "line 000", "line 001" and on, a line of 9 bytes at a time, on the enclave's UART
// (whose untimed FIFOs send each character as it is written), for ever, the digits counted
// in r10 to r12; it passes First once the 30th line is out, Second after the 60th and Last
// after the 90th.
const char* const LinesProgram = R"(        .org 0x30000000
start:  mov r1, #0x50090000
        mov r2, #0x301
        st4 r2, [r1, #0x30]
        mov r8, #0
        mov r10, #0x30
        mov r11, #0x30
        mov r12, #0x30
send:   mov r6, #prefix
next:   ld1 r3, [r6]
        cmp r3, #0
        beq digits
        st4 r3, [r1]
        add r6, r6, #1
        b next
digits: st4 r10, [r1]
        st4 r11, [r1]
        st4 r12, [r1]
        mov r3, #0x0A
        st4 r3, [r1]
        add r8, r8, #1
        add r12, r12, #1
        cmp r12, #0x3A
        bne marks
        mov r12, #0x30
        add r11, r11, #1
        cmp r11, #0x3A
        bne marks
        mov r11, #0x30
        add r10, r10, #1
marks:  cmp r8, #30
        beq first
        cmp r8, #60
        beq second
        cmp r8, #90
        beq last
        b send
prefix: .asciz "line "
        .org 0x30001000
first:  nop
        b send
second: nop
        b send
last:   nop
        b send
)";
const std::string First = "se.cpu=0x30001000", Second = "se.cpu=0x30001010", Last = "se.cpu=0x30001020";
constexpr size_t LineBytes = 9;
const std::string Uart = "IoT_Halvane_2400.se.uart0";

// Launcher options for runs that need neither terminals nor the window.
const std::vector<std::string> Quiet = {"-q", "-C", "host.host_terminal_0.start_telnet=0", "-C",
                                        "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1"};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The enclave's UART into `file`, and the quiet options.
std::vector<std::string> uartInto(const std::string& file, const std::vector<std::string>& arguments)
{
    return joined(joined(arguments, {"-C", "se.uart0.out_file=" + file}), Quiet);
}

std::string words(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments)
        text += " " + quoted(argument);
    return text;
}

// The lines program assembled in `folder`, and the text of its straight run to Last.
struct Lines
{
    std::string program;
    std::string straight;
};

Lines linesIn(const Scratch& folder)
{
    Lines lines;
    lines.program = assembledProgram(folder, "lines", LinesProgram);
    EXPECT_FALSE(lines.program.empty());
    const HostRun run =
        runLauncher(folder, uartInto("straight.txt", {"-a", lines.program, "-b", Last}), LauncherBuild::Release);
    EXPECT_EQ(run.exitCode, 1) << "stopped at the breakpoint\n" << run.output;
    lines.straight = contentsOf(folder.path() + "/straight.txt");
    EXPECT_EQ(lines.straight.size(), 90 * LineBytes) << lines.straight;
    return lines;
}

// The straight run's text of lines [from, to).
std::string linesOf(const Lines& lines, size_t from, size_t to)
{
    return lines.straight.substr(from * LineBytes, (to - from) * LineBytes);
}

const std::string Restarted = "Warning: Run output started afresh: ";

TEST(ResumedOutputsLauncher, AUartFileThroughASaveAndTwoResumesReadsAsTheStraightRun)
{
    const Scratch folder("halvane-resumed-uart");
    const Lines lines = linesIn(folder);
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        size_t lines;  // the file's, once the run has ended
        LauncherBuild build;
    } steps[] = {
        {"saved", {"-a", lines.program, "-b", First, "-s", ck}, 30, LauncherBuild::Release},
        {"resumed and saved again", {"-r", ck, "-b", Second, "-s", ck}, 60, LauncherBuild::Instrumented},
        {"resumed", {"-r", ck, "-b", Last}, 90, LauncherBuild::Release},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const HostRun run = runLauncher(folder, uartInto("u.txt", step.arguments), step.build);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(run.output.find(Restarted), std::string::npos) << run.output;
        EXPECT_EQ(contentsOf(folder.path() + "/u.txt"), linesOf(lines, 0, step.lines));
    }
}

// Killed (SIGKILL) once its save's list is in place, as it opens its journal to remove it,
// the run has written out its file as the save recorded it; a resumed run killed once it has
// written past the save leaves more, which the next resume of the same save drops.
TEST(ResumedOutputsLauncher, ARunKilledAfterItsSaveOrPastItResumesWhereTheSaveLeftItsFile)
{
    const Scratch folder("halvane-resumed-killed");
    const Lines lines = linesIn(folder);
    const std::string ck = folder.path() + "/ck", file = folder.path() + "/u.txt";
    std::filesystem::create_directory(ck);
    const int killed = save_launcher::killedOnceTheListIsIn(
        folder, ck, words(uartInto("u.txt", {"-a", lines.program, "-b", First, "-s", ck})));
    if (killed < 0)
        GTEST_SKIP() << HeldOpen::Unavailable;
    ASSERT_EQ(killed, 128 + SIGKILL);
    EXPECT_EQ(contentsOf(file), linesOf(lines, 0, 30));

    {
        FolderWatch grows(file, IN_MODIFY);
        BackgroundLauncher resumed(folder, words(uartInto("u.txt", {"-r", ck})), "", LauncherBuild::Release);
        ASSERT_TRUE(grows.waitFor([&](const std::string&) { return contentsOf(file).size() > 30 * LineBytes; }))
            << resumed.output();
        const int pid = resumed.pid();
        ASSERT_GT(pid, 0) << resumed.output();
        ::kill(pid, SIGKILL);
        EXPECT_EQ(resumed.exitCode(), 128 + SIGKILL) << resumed.output();
    }
    EXPECT_EQ(contentsOf(file).compare(0, 30 * LineBytes, linesOf(lines, 0, 30)), 0);

    const HostRun again = runLauncher(folder, uartInto("u.txt", {"-r", ck, "-b", Last}), LauncherBuild::Release);
    EXPECT_EQ(again.exitCode, 1) << again.output;
    EXPECT_EQ(again.output.find(Restarted), std::string::npos) << again.output;
    EXPECT_EQ(contentsOf(file), lines.straight);
}

// Resumed from a save that recorded the file's 30 lines, to Second: a file that no longer
// holds them holds the resumed run's lines alone, with a warning naming it; a new name
// takes them, the old file kept; the same file named otherwise goes on after them; a
// restore that fails leaves the file as it was.
TEST(ResumedOutputsLauncher, AFileNoLongerAsSavedStartsAfreshAndAFailedRestoreLeavesItAlone)
{
    const Scratch folder("halvane-resumed-afresh");
    const Lines lines = linesIn(folder);
    const std::string ck = folder.path() + "/ck", broken = folder.path() + "/broken";
    std::filesystem::create_directory(ck);
    const HostRun saving =
        runLauncher(folder, uartInto("u.txt", {"-a", lines.program, "-b", First, "-s", ck}), LauncherBuild::Release);
    ASSERT_EQ(saving.exitCode, 1) << saving.output;
    const std::string saved = contentsOf(folder.path() + "/u.txt");
    ASSERT_EQ(saved, linesOf(lines, 0, 30));
    ASSERT_EQ(std::system(("cp -a " + ck + " " + broken + " && rm " + broken + "/" + Uart + "-root").c_str()), 0);
    const std::string resumedText = linesOf(lines, 30, 60);
    const std::string named = "u.txt, the output of " + Uart + ", ";
    const struct
    {
        const char* name;
        std::string held;  // u.txt before the resumed run
        std::string outFile;
        std::string from;  // the folder resumed
        int status;
        std::string warning;  // the line of the run output started afresh, or none
        std::string kept;     // u.txt after the run
        LauncherBuild build;
    } cases[] = {
        {"shortened", saved.substr(0, saved.size() - LineBytes), "u.txt", ck, 1,
         Restarted + named + "holds 261 bytes, fewer than the 270 the checkpoint recorded\n", resumedText,
         LauncherBuild::Instrumented},
        {"changed", "L" + saved.substr(1), "u.txt", ck, 1,
         Restarted + named + "holds 270 bytes that no longer begin with the 270 the checkpoint recorded\n",
         resumedText, LauncherBuild::Release},
        {"replaced by a longer file", std::string(1000, 'x'), "u.txt", ck, 1,
         Restarted + named + "holds 1000 bytes that no longer begin with the 270 the checkpoint recorded\n",
         resumedText, LauncherBuild::Release},
        {"a new name", saved, "v.txt", ck, 1, "", saved, LauncherBuild::Release},
        // The same file by other spellings goes on from the save.
        {"the same file as ./u.txt", saved, "./u.txt", ck, 1, "", linesOf(lines, 0, 60), LauncherBuild::Release},
        {"the same file by its full path", saved, folder.path() + "/u.txt", ck, 1, "", linesOf(lines, 0, 60),
         LauncherBuild::Release},
        {"the same file through its folder's parent", saved,
         "../" + std::filesystem::path(folder.path()).filename().string() + "/u.txt", ck, 1, "",
         linesOf(lines, 0, 60), LauncherBuild::Release},
        {"a restore that fails", saved + "past the save\n", "u.txt", broken, 1, "", saved + "past the save\n",
         LauncherBuild::Release},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder.path() + "/u.txt", std::ios::binary | std::ios::trunc) << c.held;
        std::filesystem::remove(folder.path() + "/v.txt");
        const HostRun run = runLauncher(folder, uartInto(c.outFile, {"-r", c.from, "-b", Second}), c.build);
        EXPECT_EQ(run.exitCode, c.status) << run.output;
        EXPECT_EQ(occurrences(run.output, Restarted), c.warning.empty() ? 0u : 1u) << run.output;
        if (!c.warning.empty()) {
            EXPECT_NE(run.output.find(c.warning), std::string::npos) << run.output;
        }
        EXPECT_EQ(contentsOf(folder.path() + "/u.txt"), c.kept);
        if (c.outFile == "v.txt") {
            EXPECT_EQ(contentsOf(folder.path() + "/v.txt"), resumedText);
        }
    }
}

// The UART's file cut by another program while the run goes on (logrotate's copytruncate
// empties it; a cut can keep a part): the run's save, at its SIGINT, records the file as it
// stands, says so once and is whole; its resume keeps what was recorded. The program
// prints its 30 lines, each byte as it is sent, and then waits for ever.
TEST(ResumedOutputsLauncher, AFileCutByAnotherProgramIsSavedAsItStandsAndResumes)
{
    const Scratch folder("halvane-resumed-rotated");
    std::string waiting = LinesProgram;
    const std::string goesOn = "first:  nop\n        b send";
    waiting.replace(waiting.find(goesOn), goesOn.size(), "first:  b first");
    const std::string program = assembledProgram(folder, "waiting", waiting);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck", file = folder.path() + "/u.txt";
    std::filesystem::create_directory(ck);
    const std::vector<std::string> unbuffered = {"-C", "se.uart0.unbuffered_output=1"};
    const std::string named = "u.txt, the output of " + Uart + ", ";
    const struct
    {
        const char* name;
        size_t kept;  // the bytes the cut leaves
    } cases[] = {{"emptied", 0}, {"cut to its first ten lines", 10 * LineBytes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::trunc).flush();
        std::string text;
        {
            FolderWatch grows(file, IN_MODIFY);
            BackgroundLauncher saving(folder, words(uartInto("u.txt", joined({"-a", program, "-s", ck}, unbuffered))),
                                      "", LauncherBuild::Release);
            ASSERT_TRUE(grows.waitFor([&](const std::string&) { return contentsOf(file).size() >= 30 * LineBytes; }))
                << saving.output();
            text = contentsOf(file);
            std::filesystem::resize_file(file, c.kept);
            const int pid = saving.pid();
            ASSERT_GT(pid, 0) << saving.output();
            ::kill(pid, SIGINT);
            EXPECT_EQ(saving.exitCode(), 128 + SIGINT) << saving.output();
            const std::string told = "Warning: Run output cut by another program: " + named + "holds " +
                                     std::to_string(c.kept) + " bytes of the 270 the run wrote; the save records "
                                     "it as it stands\n";
            EXPECT_EQ(occurrences(saving.output(), told), 1u) << saving.output();
            EXPECT_EQ(saving.output().find("did not complete"), std::string::npos) << saving.output();
        }
        ASSERT_EQ(text.size(), 30 * LineBytes);
        const HostRun resumed =
            runLauncher(folder, uartInto("u.txt", joined({"-r", ck, "--simlimit", "0.001"}, unbuffered)),
                        LauncherBuild::Release);
        EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
        EXPECT_EQ(resumed.output.find(Restarted), std::string::npos) << resumed.output;
        EXPECT_EQ(contentsOf(file), text.substr(0, c.kept));
    }
}

// A copy of a save (`cp -al`) resumed beside its original, which went on from the save:
// given outputs of its own names, the copy's run leaves the original's file whole; given
// the same -C options, it cuts that file back to what the copy recorded, and says so.
TEST(ResumedOutputsLauncher, ACopyResumedBesideItsOriginalSaysThatItCutsTheFileTheyShare)
{
    const Scratch folder("halvane-resumed-copy");
    const Lines lines = linesIn(folder);
    const std::string ck = folder.path() + "/ck", snap = folder.path() + "/snap", file = folder.path() + "/u.txt";
    std::filesystem::create_directory(ck);
    const HostRun saving =
        runLauncher(folder, uartInto("u.txt", {"-a", lines.program, "-b", First, "-s", ck}), LauncherBuild::Release);
    ASSERT_EQ(saving.exitCode, 1) << saving.output;
    ASSERT_EQ(std::system(("cp -al " + ck + " " + snap).c_str()), 0);
    const HostRun goneOn =
        runLauncher(folder, uartInto("u.txt", {"-r", ck, "-b", Second, "-s", ck}), LauncherBuild::Release);
    ASSERT_EQ(goneOn.exitCode, 1) << goneOn.output;
    EXPECT_EQ(goneOn.output.find("Warning: Run output"), std::string::npos) << "its own writes alone\n"
                                                                            << goneOn.output;
    ASSERT_EQ(contentsOf(file), linesOf(lines, 0, 60));

    const HostRun ownNames =
        runLauncher(folder, uartInto("snap.txt", {"-r", snap, "-b", Second}), LauncherBuild::Release);
    EXPECT_EQ(ownNames.exitCode, 1) << ownNames.output;
    EXPECT_EQ(ownNames.output.find("Warning: Run output"), std::string::npos) << ownNames.output;
    EXPECT_EQ(contentsOf(file), linesOf(lines, 0, 60));
    EXPECT_EQ(contentsOf(folder.path() + "/snap.txt"), linesOf(lines, 30, 60));

    const HostRun sameNames =
        runLauncher(folder, uartInto("u.txt", {"-r", snap, "--simlimit", "0.001"}), LauncherBuild::Release);
    EXPECT_EQ(sameNames.exitCode, 0) << sameNames.output;
    const std::string told = "Warning: Run output cut back to its checkpoint: u.txt, the output of " + Uart +
                             ", from 540 bytes to the 270 the checkpoint recorded; the resumed run goes on from "
                             "there\n";
    EXPECT_EQ(occurrences(sameNames.output, told), 1u) << sameNames.output;
    EXPECT_EQ(occurrences(sameNames.output, "Warning: Run output"), 1u) << sameNames.output;
}

// Every thread of process `pid` stopped, as a SIGSTOP sent to it stops them all, waiting
// for that; false when the process ended first.
bool everyThreadStopped(int pid)
{
    for (;;) {
        std::error_code error;
        bool stopped = true;
        for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), end;
             !error && task != end; task.increment(error)) {
            const char state = processState(std::stoi(task->path().filename().string()));
            if (state == 'Z' || state == 'X')
                return false;
            stopped = stopped && state == 'T';
        }
        if (error)
            return false;
        if (stopped)
            return true;
        ::sched_yield();
    }
}

// `path` emptied and filled again by another program with `size` bytes of its lines; what it
// wrote.
std::string refilledByAnotherProgram(const std::string& path, size_t size)
{
    const std::string line = "another program's line\n";
    std::string text;
    while (text.size() < size)
        text += line;
    text.resize(size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return text;
}

// The outputs the save records, by file: owner, length and CRC-32.
struct Recorded
{
    std::string owner;
    uint64_t length = 0;
    uint32_t crc = 0;
};

std::map<std::string, Recorded> recordedOutputs(const std::string& folder)
{
    const std::string text = contentsOf(folder + "/SIMULATIONENGINE-outputs");
    const std::regex output("\\{\\s*\"crc\" : ([0-9]+),\\s*\"device\" : [0-9]+,\\s*\"file\" : \"([^\"]*)\",\\s*"
                            "\"inode\" : [0-9]+,\\s*\"length\" : ([0-9]+),\\s*\"owner\" : \"([^\"]*)\"");
    std::map<std::string, Recorded> outputs;
    for (std::sregex_iterator it(text.begin(), text.end(), output), end; it != end; ++it)
        outputs[(*it)[2].str()] = Recorded{(*it)[4].str(), std::stoull((*it)[3].str()), uint32_t(std::stoul((*it)[1].str()))};
    return outputs;
}

uint32_t crcOf(const std::string& text)
{
    return uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
}

// The trace writes its lines in blocks of its own: those of the saved run are in the file
// by the save, which records it as it is at the run's end, beside the UART's; the resumed
// run's trace follows them.
TEST(ResumedOutputsLauncher, TheTracesFileIsRecordedBesideTheUartsAndGoesOnAsItDoes)
{
    const Scratch folder("halvane-resumed-trace");
    const Lines lines = linesIn(folder);
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    const auto traced = [&](LauncherBuild build, const std::vector<std::string>& arguments) {
        return runLauncher(folder,
                           uartInto("u.txt", joined({"--plugin", traceLibrary(build), "-C",
                                                     "TRACE.libKorrinTrace.trace-file=t.trace"},
                                                    arguments)),
                           build);
    };
    const HostRun saving = traced(LauncherBuild::Instrumented, {"-a", lines.program, "-b", First, "-s", ck});
    ASSERT_EQ(saving.exitCode, 1) << saving.output;
    const std::string trace = contentsOf(folder.path() + "/t.trace");
    ASSERT_NE(trace.find(" se.cpu IT "), std::string::npos) << trace.substr(0, 1000);
    const std::map<std::string, Recorded> recorded = recordedOutputs(ck);
    ASSERT_EQ(recorded.size(), 2u) << contentsOf(ck + "/SIMULATIONENGINE-outputs");
    const struct
    {
        const char* file;
        std::string owner;
        std::string text;
    } files[] = {{"t.trace", "TRACE.libKorrinTrace", trace}, {"u.txt", Uart, linesOf(lines, 0, 30)}};
    for (const auto& f : files) {
        ASSERT_EQ(recorded.count(f.file), 1u) << f.file;
        const Recorded& output = recorded.at(f.file);
        EXPECT_EQ(output.owner, f.owner) << f.file;
        EXPECT_EQ(output.length, f.text.size()) << f.file;
        EXPECT_EQ(output.crc, crcOf(f.text)) << f.file;
    }

    const HostRun resumed = traced(LauncherBuild::Release, {"-r", ck, "-b", Second});
    EXPECT_EQ(resumed.exitCode, 1) << resumed.output;
    EXPECT_EQ(resumed.output.find(Restarted), std::string::npos) << resumed.output;
    const std::string goneOn = contentsOf(folder.path() + "/t.trace");
    EXPECT_GT(goneOn.size(), trace.size());
    EXPECT_EQ(goneOn.compare(0, trace.size(), trace), 0);
    EXPECT_EQ(contentsOf(folder.path() + "/u.txt"), linesOf(lines, 0, 60));
}

// A resumed run's file, which its restore kept up to the save's 30 lines, is emptied by
// another program and filled again while the run is stopped (SIGSTOP) between two of its
// writes: to more bytes than the run wrote, or to fewer, though more than the restore kept.
// The run tells the change once as it writes on, its save at SIGTERM records the file's own
// bytes, their length and CRC-32, and the next resume keeps them and goes on after them.
TEST(ResumedOutputsLauncher, AFileFilledAgainByAnotherProgramIsSavedAsItHoldsAndResumed)
{
    const Scratch folder("halvane-resumed-refilled");
    const std::string program = assembledProgram(folder, "lines", LinesProgram);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck", file = folder.path() + "/u.txt";
    constexpr size_t Kept = 30 * LineBytes, Grown = 64 * 1024;
    const std::string named = "u.txt, the output of " + Uart + ", holds ";
    const struct
    {
        const char* name;
        bool more;  // than the run wrote
        std::string told;
    } cases[] = {
        {"to more bytes than the run wrote", true, "Warning: Run output changed by another program: " + named},
        {"to fewer bytes", false, "Warning: Run output cut by another program: " + named},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(ck);
        std::filesystem::create_directory(ck);
        const HostRun saving =
            runLauncher(folder, uartInto("u.txt", {"-a", program, "-b", First, "-s", ck}), LauncherBuild::Release);
        ASSERT_EQ(saving.exitCode, 1) << saving.output;
        std::string held;
        {
            FolderWatch grows(file, IN_MODIFY);
            BackgroundLauncher resumed(folder, words(uartInto("u.txt", {"-r", ck, "-s", ck})), "",
                                       LauncherBuild::Release);
            ASSERT_TRUE(grows.waitFor([&](const std::string&) { return contentsOf(file).size() >= Kept + Grown; }))
                << resumed.output();
            const int pid = resumed.pid();
            ASSERT_GT(pid, 0) << resumed.output();
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            ASSERT_TRUE(everyThreadStopped(pid)) << resumed.output();
            const size_t written = contentsOf(file).size();
            held = refilledByAnotherProgram(file, c.more ? written + Grown : Kept + (written - Kept) / 2);
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
            ASSERT_TRUE(grows.waitFor([&](const std::string&) { return contentsOf(file).size() > held.size(); }))
                << resumed.output();
            ::kill(pid, SIGTERM);
            EXPECT_EQ(resumed.exitCode(), 128 + SIGTERM) << resumed.output();
            EXPECT_EQ(occurrences(resumed.output(), c.told), 1u) << resumed.output();
            EXPECT_EQ(occurrences(resumed.output(), "by another program"), 1u) << resumed.output();
            EXPECT_EQ(resumed.output().find("did not complete"), std::string::npos) << resumed.output();
        }
        const std::string saved = contentsOf(file);
        EXPECT_EQ(saved.compare(0, held.size(), held), 0);
        const std::map<std::string, Recorded> recorded = recordedOutputs(ck);
        ASSERT_EQ(recorded.count("u.txt"), 1u) << contentsOf(ck + "/SIMULATIONENGINE-outputs");
        EXPECT_EQ(recorded.at("u.txt").length, saved.size());
        EXPECT_EQ(recorded.at("u.txt").crc, crcOf(saved));

        const HostRun again =
            runLauncher(folder, uartInto("u.txt", {"-r", ck, "--simlimit", "0.001"}), LauncherBuild::Release);
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_EQ(again.output.find(Restarted), std::string::npos) << again.output;
        const std::string after = contentsOf(file);
        EXPECT_GT(after.size(), saved.size());
        EXPECT_EQ(after.compare(0, saved.size(), saved), 0);
    }
}

// The other kinds of output the launcher names onto a regular file (the message trace's
// file is named by a host of the library alone), resumed from a save at First to Second,
// with what a run killed after the save wrote past it: each file reads as the straight run
// to Second wrote it, the stale part gone. The trace's file is read without the stops it
// traces (the saved run's at First), the event recorder's without its date and its times,
// which its run counts from its own start.
TEST(ResumedOutputsLauncher, EachKindOfOutputResumesAsTheStraightRunWroteIt)
{
    const Scratch folder("halvane-resumed-kinds");
    const std::string program = assembledProgram(folder, "lines", LinesProgram);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    // Line by line: a regex over the whole trace cost the sanitizer build two seconds.
    const auto withoutStops = [](const std::string& text) {
        const std::string stop = " ps VESK E simulation_stopped\n";
        std::string kept;
        for (std::size_t at = 0, end; at < text.size(); at = end) {
            end = std::min(text.find('\n', at), text.size() - 1) + 1;
            const std::size_t digits = text.find_first_not_of("0123456789", at);
            if (digits == at || digits >= end || text.compare(digits, end - digits, stop) != 0)
                kept.append(text, at, end - at);
        }
        return kept;
    };
    const auto withoutDateAndTimes = [](const std::string& text) {
        return std::regex_replace(std::regex_replace(text, std::regex("\n(H [^,]*, [^,]*), [^,]*,"), "\n$1,"),
                                  std::regex("\nZ +[0-9]+"), "\nZ");
    };
    const struct
    {
        const char* kind;
        std::string file;
        std::vector<std::string> options;
        std::string (*read)(const std::string&);
    } kinds[] = {
        {"the trace's file", "t.trace",
         {"--plugin", traceLibrary(LauncherBuild::Release), "-C", "TRACE.libKorrinTrace.trace-file=t.trace"},
         withoutStops},
        {"the event recorder's file", "rec.txt", {"-C", "vis_dashboard.recorder.recordingFileName=rec.txt"},
         withoutDateAndTimes},
    };
    std::vector<std::string> all;
    for (const auto& k : kinds)
        all = joined(all, k.options);
    const auto run = [&](const std::vector<std::string>& arguments) {
        const HostRun ran = runLauncher(folder, uartInto("u.txt", joined(all, arguments)), LauncherBuild::Release);
        EXPECT_EQ(ran.exitCode, 1) << ran.output;
        EXPECT_EQ(ran.output.find(Restarted), std::string::npos) << ran.output;
    };
    run({"-a", program, "-b", Second});
    std::map<std::string, std::string> straight;
    for (const auto& k : kinds)
        straight[k.file] = contentsOf(folder.path() + "/" + k.file);
    run({"-a", program, "-b", First, "-s", ck});
    for (const auto& k : kinds)
        std::ofstream(folder.path() + "/" + k.file, std::ios::app) << "stale, past the save\n";
    run({"-r", ck, "-b", Second});
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        EXPECT_EQ(recordedOutputs(ck).count(k.file), 1u) << contentsOf(ck + "/SIMULATIONENGINE-outputs");
        const std::string resumed = contentsOf(folder.path() + "/" + k.file);
        EXPECT_EQ(resumed.find("stale"), std::string::npos) << resumed.substr(0, 2000);
        EXPECT_TRUE(k.read(resumed) == k.read(straight[k.file]))
            << resumed.size() << " bytes, the straight run's " << straight[k.file].size() << "\n"
            << resumed.substr(0, 2000);
    }
}

// The UART's file on a full file system of the test's own (a tmpfs mounted in a mount
// namespace of the run's): the lines wait in the stream's buffer until the save writes them
// out, which fails; the save is given up, naming the file and the cause, and the folder
// keeps the save it held. A time limit ends the run, so its status is the save's.
TEST(ResumedOutputsLauncher, AnOutputThatCannotBeWrittenOutFailsTheSaveAndTheFolderKeepsItsSave)
{
    if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "mounting a file system of the test's own needs root and mount namespaces";
    const Scratch folder("halvane-resumed-full");
    const std::string program = assembledProgram(folder, "lines", LinesProgram);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    std::filesystem::create_directory(folder.path() + "/small");
    const std::vector<std::string> limited = {"-a", program, "--cyclelimit", "2000", "-s", ck};
    const HostRun first = runLauncher(folder, uartInto("u.txt", limited), LauncherBuild::Release);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const auto before = snapshot(ck);

    const HostRun run = runHostCommand(
        "cd " + folder.path() + " && unshare -m sh -c " +
        quoted("mount -t tmpfs -o size=16k tmpfs small && (head -c 16384 /dev/zero > small/filler) 2>/dev/null; " +
               platformLauncherCommand(LauncherBuild::Instrumented) + words(uartInto("small/u.txt", limited))));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const std::string& line :
         {std::string("uart0: cannot write output file <small/u.txt>: No space left on device; nothing more is written to it\n"),
          "Error: cannot write out run output: small/u.txt, the output of " + Uart + ": No space left on device\n",
          "Error: Checkpoint save did not complete: " + ck + " keeps the checkpoint it held before\n"})
        EXPECT_EQ(occurrences(run.output, line), 1u) << line << run.output;
    EXPECT_EQ(snapshot(ck), before);
}

}  // namespace resumed_outputs_launcher
