// The launcher's standard streams as the shell gives them: pipes and a socket the test
// reads or leaves full, a terminal the test holds (a pty, or its master as /dev/ptmx),
// /dev/full. Every line the run writes there, from the UARTs, the platform's reports or the
// statistics, arrives in the order written; an output named for a standard stream keeps
// working to the end; the shell's descriptors stay as it gave them; a reader that takes
// nothing holds no run past the end's deadline, and one that comes back late gets no hole;
// a standard output that fails hands the end's lines to standard error. A guest's line and
// prompt reach their reader within the pause of their first byte, and a kill keeps them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "FolderWatch.h"
#include "HostRun.h"
#include "support/Descriptor.h"
#include "support/ReadUntil.h"
#include "support/LauncherWords.h"
#include "support/Terminal.h"
#include "TickProgram.h"

namespace standard_streams_launcher {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// How long a run under the sanitizers may take to reach its first sign on a loaded machine,
// and a run of the release build, a tenth of the cost.
constexpr seconds StartBound{240};
constexpr seconds ReleaseStartBound{120};
// How long a run may take to end once asked: the end's deadline is two seconds, the save
// and the sanitizers' exit come on top, on two busy cores; a guard against a hang, not a
// measure of the end (BoundedWaitsLauncher holds the run to its deadline).
constexpr seconds EndBound{60};

const std::vector<std::string> Quiet = {"-C", "host.host_terminal_0.start_telnet=0", "-C",
                                        "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1"};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

using halvane_test::Descriptor;
using halvane_test::readInto;
using halvane_test::readUntilShown;

struct Pipe
{
    Pipe()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
        read.reset(ends[0]);
        write.reset(ends[1]);
    }
    Descriptor read;
    Descriptor write;
};

// A terminal held by the test: its master, and the slave a run writes to. Output goes out
// as written (no newline translation); input keeps its flow control (Ctrl-S, Ctrl-Q).
struct Terminal : halvane_test::Terminal
{
    Terminal()
    {
        termios settings{};
        ::tcgetattr(slave.get(), &settings);
        settings.c_oflag &= ~tcflag_t(OPOST);
        settings.c_iflag |= IXON;
        ::tcsetattr(slave.get(), TCSANOW, &settings);
    }
};

// A standard output the test reads: a pipe, a terminal (read at its master) or a
// terminal's master (/dev/ptmx; read at its slave, whose input takes what the master
// writes as it comes).
class ReadStandardOutput
{
public:
    enum Kind { APipe, ATerminal, ATerminalsMaster };
    static constexpr Kind Kinds[] = {APipe, ATerminal, ATerminalsMaster};
    static const char* name(Kind kind)
    {
        return kind == APipe ? "a pipe" : kind == ATerminal ? "a terminal" : "a terminal's master";
    }

    explicit ReadStandardOutput(Kind kind) : kind_(kind)
    {
        if (kind != ATerminalsMaster)
            return;
        termios settings{};
        ::tcgetattr(pty_.slave.get(), &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(pty_.slave.get(), TCSANOW, &settings);
    }
    // The end the run writes, until given away: the test then holds only its reader.
    int out() { return written().get(); }
    void givenAway() { written().reset(); }
    int in() const
    {
        return kind_ == APipe ? pipe_.read.get() : kind_ == ATerminal ? pty_.master.get() : pty_.slave.get();
    }

private:
    Descriptor& written() { return kind_ == APipe ? pipe_.write : kind_ == ATerminal ? pty_.slave : pty_.master; }

    Kind kind_;
    Pipe pipe_;
    Terminal pty_;
};

// The platform's launcher of `build` on `arguments`, started by the test in `folder` with
// standard output `out`, standard error the file launcher.err there (or a descriptor given)
// and standard input
// /dev/null, without a display; its process is the launcher's own, so that signals and its
// end reach it directly. A run still there when the object goes is killed.
class Launched
{
public:
    // `error`: standard error that descriptor instead.
    Launched(const Scratch& folder, const std::vector<std::string>& arguments, int out,
             LauncherBuild build = LauncherBuild::Instrumented, int error = -1)
        : errors_(folder.path() + "/launcher.err")
    {
        const bool release = build == LauncherBuild::Release;
        const halvane_test::LauncherWords words(
            halvane_test::buildPath(release ? "RELEASE_LAUNCHER_OF_PLATFORM" : "LAUNCHER_OF_PLATFORM"),
            halvane_test::buildPath(release ? "RELEASE_SINGLETON_REGISTRY" : "SINGLETON_REGISTRY"), arguments);
        const std::string where = folder.path();
        const Descriptor err(::open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        EXPECT_GE(err.get(), 0) << errors_;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls safe after a fork in a threaded process.
            const int none = ::open("/dev/null", O_RDONLY);
            if (::chdir(where.c_str()) != 0 || none < 0 || ::dup2(none, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(error >= 0 ? error : err.get(), 2) < 0)
                ::_exit(126);
            ::execve(words.argv()[0], words.argv(), words.envp());
            ::_exit(127);
        }
        EXPECT_GT(pid_, 0) << std::strerror(errno);
    }
    ~Launched()
    {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    pid_t pid() const { return pid_; }
    // What the run wrote to standard error so far.
    std::string said() const { return contentsOf(errors_); }
    // Whether the run ended; its status then in status().
    bool ended()
    {
        int status = 0;
        if (status_ < 0 && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_ >= 0;
    }
    // The exit status (128 + the signal for one that ended it), waiting up to `bound`; -1
    // when the run was still there.
    int status(Clock::duration bound = EndBound)
    {
        for (const auto until = Clock::now() + bound; !ended() && Clock::now() < until;)
            ::poll(nullptr, 0, 10);
        return status_;
    }

private:
    std::string errors_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// All that `fd` gives until its writers close it, within `bound`; whether they did.
bool readToEnd(int fd, std::string& got, Clock::duration bound = EndBound)
{
    return readInto(fd, got, Clock::now() + bound, [] { return false; });
}

// Whether the pipe or socket that `writingEnd` writes to takes no more.
bool takesNoMore(int writingEnd)
{
    pollfd room{writingEnd, POLLOUT, 0};
    return ::poll(&room, 1, 0) == 0;
}

// Whether the pipe whose read end is `readEnd` takes no more, seen through a writer of the
// test's own that writes nothing.
bool pipeFull(int readEnd)
{
    const std::string path = "/proc/self/fd/" + std::to_string(readEnd);
    const Descriptor probe(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    return probe.get() >= 0 && takesNoMore(probe.get());
}

// Waits up to `bound` until `sign` holds or `run` ended; whether the sign came.
bool waitForSign(Launched& run, const std::function<bool()>& sign, Clock::duration bound = StartBound)
{
    for (const auto until = Clock::now() + bound; Clock::now() < until; ::poll(nullptr, 0, 20)) {
        if (sign())
            return true;
        if (run.ended())
            return false;
    }
    return false;
}

// Whether process `pid` catches `signal` (its handler is in place).
bool catches(pid_t pid, int signal)
{
    std::istringstream lines(contentsOf("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// `text` for a failure's message: its start and its end where it is long (a run's UART
// text may be megabytes).
std::string excerpt(const std::string& text)
{
    constexpr size_t Part = 2000;
    if (text.size() <= 2 * Part)
        return text;
    return text.substr(0, Part) + "\n[" + std::to_string(text.size() - 2 * Part) + " bytes]\n" +
           text.substr(text.size() - Part);
}

std::string savedLine(const std::string& folder)
{
    return "Checkpoint saved: " + folder + " holds this run's checkpoint, whole; the run ends by signal 15\n";
}

// The start of an enclave program that writes on its UART: r1 the UART's registers, its
// transmitter enabled.
const std::string UartProgramStart = "        .org 0x30000000\n"
                                     "start:  mov r1, #0x50090000\n"
                                     "        mov r2, #0x301\n"
                                     "        st4 r2, [r1, #0x30]\n";

// An enclave program that writes the digits 0 to 2 on its UART, each followed by a write
// to the enclave's clock control, which the clock selector traces (through the C++ stream,
// flushed) and the control registers report (an Info), and then by a newline; then "E"
// without a newline, and it exits. `endless`: it writes the digits over and over instead.
std::string reportingProgram(bool endless)
{
    return UartProgramStart + R"(        mov r4, #0x0A
        mov r5, #0x5008E000
        mov r2, #0x101
        mov r3, #0x30
again:  st4 r3, [r1]
        st4 r2, [r5, #0x800]
        st4 r4, [r1]
        add r3, r3, #1
        cmp r3, #0x33
        bne again
)" + (endless ? "        mov r3, #0x30\n        b again\n"
                   : "        mov r3, #0x45\n        st4 r3, [r1]\n        mov r0, #0\n        svc #0\n");
}

const std::vector<std::string> ReportedClock = {"-C", "se.ClkCtrl.clkSelect.diagnostics=1", "-C",
                                                "se.ChassisCtrlRegs.diagnostics=1"};

// What the reporting program's run writes to standard output from the simulation's start
// on: each digit, the clock's two trace lines and its Info, the newline; "E", the exit's
// Info, the statistics. No message splits a UART line: a digit's line start shows once its
// pause is over, and the messages after it start a line of their own; onto a file or pipe
// the messages written within the pause go before the line, which waits for its end. On a
// terminal a message shows the digit's line start first.
std::regex writtenOrder(bool terminal)
{
    const std::string traced = "(se\\.ClkCtrl\\.clkSelect::[^\n]*\n){2}\nInfo: IoT_Halvane_2400: se\\.ChassisCtrlRegs: "
                               "SECENCCLK_CTRL set to 0x101[^\n]*\n";
    const std::string exited = "\nInfo: IoT_Halvane_2400: IoT_Halvane_2400\\.se\\.cpu: software exited with code 0\n";
    const auto shownFirst = [](const std::string& start, const std::string& messages) {
        return start + "\n" + messages;
    };
    const auto heldPast = [](const std::string& start, const std::string& messages) {
        return messages + start;
    };
    const auto either = [&](const std::string& start, const std::string& messages, const std::string& end) {
        if (terminal)
            return shownFirst(start, messages) + end;
        return "(" + shownFirst(start, messages) + end + "|" + heldPast(start, messages) + end + ")";
    };
    std::string pattern = "Simulation is started\n";
    for (char digit : std::string("012"))
        pattern += either(std::string(1, digit), traced, "\n");
    // The statistics, a message of their own, end the line "E" left open where it showed.
    pattern += either("E", exited, "\n?");
    pattern += "\n--- IoT_Halvane_2400 statistics: -+\n([^\n]+: [^\n]+\n)+-+\n$";
    return std::regex(pattern);
}

// The tick program in `folder` for the launcher.
std::vector<std::string> tick(const Scratch& folder)
{
    const std::string program = assembledProgram(folder, "tick", TickProgram);
    EXPECT_FALSE(program.empty());
    return joined({"-a", "se.cpu=" + program}, Quiet);
}

// The first 16 bytes of the tick program, as it stands in the enclave's SRAM.
std::string tickStart()
{
    vantorct::ProgramImage image;
    std::string error;
    EXPECT_TRUE(vantorct::assemble(TickProgram, image, error)) << error;
    const std::vector<uint8_t>& bytes = image.segments.at(0).bytes;
    return std::string(bytes.begin(), bytes.begin() + 16);
}

// A dump onto an output named for standard output, one the test reads, in a run ended by
// its time limit or by SIGTERM once it simulates: the dump's bytes arrive whole, once, and
// the run ends with its own status.
TEST(StandardStreamsLauncher, ADumpNamedForStandardOutputIsWrittenWholeAtTheEnd)
{
    const struct
    {
        const char* name;
        std::vector<std::string> end;  // empty: SIGTERM
        int status;
        ReadStandardOutput::Kind kind;
    } cases[] = {
        {"/dev/stdout", {"--timelimit", "1"}, 0, ReadStandardOutput::APipe},
        {"/dev/fd/1", {"--timelimit", "1"}, 0, ReadStandardOutput::APipe},
        {"/dev/stdout", {}, 128 + SIGTERM, ReadStandardOutput::APipe},
        {"/dev/fd/1", {}, 128 + SIGTERM, ReadStandardOutput::APipe},
        {"/dev/stdout", {}, 128 + SIGTERM, ReadStandardOutput::ATerminalsMaster},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.end.empty() ? ", SIGTERM, " : ", time limit, ") +
                     ReadStandardOutput::name(c.kind));
        const Scratch folder("halvane-std-dump");
        ReadStandardOutput out(c.kind);
        std::vector<std::string> dump = {"--dump", "se.cpu=" + std::string(c.name) + "@0x30000000,16"};
        // SIGTERM once the UART's file shows that the platform simulates: a run ended
        // before it simulated dumps nothing.
        if (c.end.empty())
            dump.insert(dump.end(), {"-C", "se.uart0.out_file=uart.txt"});
        FolderWatch written(folder.path(), IN_MODIFY);
        // The first case under the sanitizers; the others take the same paths there
        // (ReaderWritesStandardStreamsTest), so they run the release build.
        Launched run(folder, joined(joined(tick(folder), dump), c.end), out.out(),
                     &c == cases ? LauncherBuild::Instrumented : LauncherBuild::Release);
        out.givenAway();
        std::string got;
        if (c.end.empty()) {
            const std::string uart = folder.path() + "/uart.txt";
            // Its open, which empties it, is a change too.
            ASSERT_TRUE(written.waitFor([&](const std::string& name) {
                return name == "uart.txt" && std::filesystem::file_size(uart) > 0;
            }))
                << excerpt(run.said());
            ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        }
        EXPECT_TRUE(readToEnd(out.in(), got, c.end.empty() ? EndBound : StartBound))
            << "standard output still open " << (c.end.empty() ? EndBound : StartBound).count() << " s on";
        const std::string said = run.said();
        EXPECT_EQ(run.status(), c.status) << excerpt(got) << excerpt(said);
        EXPECT_EQ(occurrences(got, tickStart()), 1u) << excerpt(got) << excerpt(said);
        EXPECT_EQ(said.find("Error"), std::string::npos) << excerpt(said);
    }
}

// The UART's `-`, the clock's trace (the C++ stream), the platform's reports and the
// statistics, onto each standard output the test reads: they arrive in the order the run
// wrote them, no UART line split by the reports that interrupt it.
TEST(StandardStreamsLauncher, UartLinesReportsAndStatisticsArriveInTheOrderWritten)
{
    for (const ReadStandardOutput::Kind kind : ReadStandardOutput::Kinds) {
        SCOPED_TRACE(ReadStandardOutput::name(kind));
        const Scratch folder("halvane-std-order");
        const std::string program = assembledProgram(folder, "reporting", reportingProgram(false));
        ASSERT_FALSE(program.empty());
        ReadStandardOutput out(kind);
        // A pipe under the sanitizers; the terminals take the same paths there
        // (ReaderWritesStandardStreamsTest), so they run the release build.
        Launched run(folder,
                     joined(joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-", "--stat"}, ReportedClock),
                            Quiet),
                     out.out(), kind == ReadStandardOutput::APipe ? LauncherBuild::Instrumented : LauncherBuild::Release);
        out.givenAway();
        std::string got;
        EXPECT_TRUE(readToEnd(out.in(), got, StartBound)) << excerpt(got);
        EXPECT_EQ(run.status(), 0) << excerpt(got) << excerpt(run.said());
        EXPECT_TRUE(std::regex_search(got, writtenOrder(kind != ReadStandardOutput::APipe))) << excerpt(got);
    }
}

// What process `pid`'s descriptor `fd` is: the file it names and its status flags (octal,
// close-on-exec among them); empty once the process is gone.
std::string descriptorState(pid_t pid, int fd)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::error_code error;
    const std::string file = std::filesystem::read_symlink(process + "/fd/" + std::to_string(fd), error).string();
    std::istringstream lines(contentsOf(process + "/fdinfo/" + std::to_string(fd)));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("flags:", 0) == 0 && !file.empty())
            return file + " " + line;
    return "";
}

bool inheritedBlocking(const std::string& state)
{
    const size_t flags = state.rfind("flags:");
    return flags != std::string::npos &&
           !(std::stoul(state.substr(flags + 6), nullptr, 8) & unsigned(O_NONBLOCK | O_CLOEXEC));
}

// The endless reporting program's run with standard output `writingEnd` (the test keeps its
// copy, to see it fill), whose reader holds it open and takes nothing; the run's reports
// fill it, so that one is blocked when SIGTERM asks for the end: the run ends within a few
// seconds, by the signal, its save said on standard error. Until it ends, its standard
// output and error stay the descriptions the test gave, blocking and inherited by a child
// it would start.
void expectABlockedReportHoldsNoRun(const Scratch& folder, int writingEnd)
{
    std::filesystem::create_directory(folder.path() + "/ck");
    const std::string program = assembledProgram(folder, "reporting", reportingProgram(true));
    ASSERT_FALSE(program.empty());
    Launched run(folder,
                 joined(joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=uart.txt", "-s", "ck"},
                               ReportedClock),
                        Quiet),
                 writingEnd);
    ASSERT_TRUE(waitForSign(run, [&] { return takesNoMore(writingEnd); }))
        << "standard output never filled: " << excerpt(run.said());
    const std::vector<std::string> given = {descriptorState(run.pid(), 1), descriptorState(run.pid(), 2)};
    for (const std::string& state : given)
        EXPECT_TRUE(inheritedBlocking(state)) << state;
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    std::string changed;
    for (const auto until = Clock::now() + EndBound; !run.ended() && Clock::now() < until; ::poll(nullptr, 0, 5))
        for (int fd : {1, 2}) {
            const std::string state = descriptorState(run.pid(), fd);
            if (changed.empty() && !state.empty() && state != given[size_t(fd - 1)])
                changed = "descriptor " + std::to_string(fd) + " became " + state + ", was " + given[size_t(fd - 1)];
        }
    EXPECT_EQ(changed, "");
    const int status = run.status(Clock::duration(0));
    const std::string said = run.said();
    EXPECT_EQ(status, 128 + SIGTERM) << "(-1: still running " << EndBound.count() << " s after SIGTERM)\n"
                                     << excerpt(said);
    EXPECT_EQ(occurrences(said, savedLine("ck")), 1u) << excerpt(said);
}

// Standard output a pipe, and a socket, that nobody reads.
TEST(StandardStreamsLauncher, AReportBlockedOnAFullStandardOutputHoldsNoRunPastTheFirstSignal)
{
    {
        SCOPED_TRACE("a pipe");
        const Scratch folder("halvane-std-blocked");
        const Pipe out;
        expectABlockedReportHoldsNoRun(folder, out.write.get());
    }
    {
        SCOPED_TRACE("a socket");
        const Scratch folder("halvane-std-blocked-socket");
        int ends[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0) << std::strerror(errno);
        const Descriptor reader(ends[0]), writer(ends[1]);
        expectABlockedReportHoldsNoRun(folder, writer.get());
    }
}

// One line of the counting program: five digits.
bool counted(const std::string& line)
{
    return line.size() == 5 && line.find_first_not_of("0123456789") == std::string::npos;
}

// An enclave program that counts on its UART, a line of five digits for each number from
// 00000 on (99999 wraps to 00000): text in which a hole shows.
const std::string CountingProgram = UartProgramStart + R"(        mov r9, #0x0A
        mov r3, #0x30
        mov r4, #0x30
        mov r5, #0x30
        mov r6, #0x30
        mov r7, #0x30
line:   st4 r3, [r1]
        st4 r4, [r1]
        st4 r5, [r1]
        st4 r6, [r1]
        st4 r7, [r1]
        st4 r9, [r1]
        add r7, r7, #1
        cmp r7, #0x3A
        bne line
        mov r7, #0x30
        add r6, r6, #1
        cmp r6, #0x3A
        bne line
        mov r6, #0x30
        add r5, r5, #1
        cmp r5, #0x3A
        bne line
        mov r5, #0x30
        add r4, r4, #1
        cmp r4, #0x3A
        bne line
        mov r4, #0x30
        add r3, r3, #1
        cmp r3, #0x3A
        bne line
        mov r3, #0x30
        b line
)";

// Why `text`, standard output of the counting program's run, is not a prefix of what the
// run wrote ending at a line's end; empty when it is. Lines of the platform (they start
// with a letter, or are empty) may stand among the counted ones.
std::string holeIn(const std::string& text)
{
    const std::string started = "Simulation is started\n";
    const size_t start = text.find(started);
    if (start == std::string::npos)
        return "no start";
    const size_t end = text.rfind('\n') + 1;
    std::istringstream lines(text.substr(start + started.size(), end - start - started.size()));
    int expected = 0;
    size_t number = 0;
    for (std::string line; std::getline(lines, line); ++number) {
        if (line.empty() || std::isalpha(static_cast<unsigned char>(line[0])))
            continue;
        if (!counted(line) || std::stoi(line) != expected)
            return "line " + std::to_string(number) + " is \"" + line + "\" where " + std::to_string(expected) +
                   " was due";
        expected = (expected + 1) % 100000;
    }
    if (end < text.size())
        return "the text ends inside a line: \"" + text.substr(end) + "\"";
    return expected == 0 ? "nothing counted" : "";
}

// Standard output a pipe whose reader stops reading once the count has started; SIGTERM
// once the pipe is full, and the reader comes back only once the end's deadline has
// passed (or the run ended; its save keeps it there a little longer): what it receives is
// what the run wrote, from the start, up to a line's end, without a hole.
TEST(StandardStreamsLauncher, AReaderBackAfterTheDeadlineReceivesNoHole)
{
    const Scratch folder("halvane-std-late");
    const std::string program = assembledProgram(folder, "counting", CountingProgram);
    ASSERT_FALSE(program.empty());
    Pipe out;
    std::filesystem::create_directory(folder.path() + "/ck");
    Launched run(folder, joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-", "-s", "ck"}, Quiet),
                 out.write.get());
    out.write.reset();
    std::string got;
    ASSERT_TRUE(readUntilShown(out.read.get(), got, "Simulation is started\n00000\n", StartBound))
        << excerpt(got) << excerpt(run.said());
    ASSERT_TRUE(waitForSign(run, [&] { return pipeFull(out.read.get()); })) << "the pipe never filled";
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    // Past the end's deadline, two seconds after the ask, while the run is mostly still
    // saving: when a write given up too late would leave a hole.
    const auto back = Clock::now() + std::chrono::milliseconds(2250);
    while (!run.ended() && Clock::now() < back)
        ::poll(nullptr, 0, 20);
    EXPECT_TRUE(readToEnd(out.read.get(), got)) << "standard output still open " << EndBound.count() << " s on";
    const std::string said = run.said();
    EXPECT_EQ(run.status(), 128 + SIGTERM) << excerpt(said);
    EXPECT_EQ(holeIn(got), "") << excerpt(said);
}

// One SIGTERM ends the tick program's run (release build) with standard output `out`,
// which takes nothing, within a few seconds; sent once the run catches it and its
// terminals listen (their line for standard output follows).
void expectOneSignalEnds(const Scratch& folder, int out)
{
    Launched run(folder, tick(folder), out, LauncherBuild::Release);
    ASSERT_TRUE(waitForSign(run, [&] {
        return catches(run.pid(), SIGTERM) && !addressesListenedOnBy(run.pid()).empty();
    }, ReleaseStartBound)) << excerpt(run.said());
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    const int status = run.status();
    EXPECT_EQ(status, 128 + SIGTERM) << "(-1: still running " << EndBound.count() << " s after SIGTERM)\n"
                                     << excerpt(run.said());
}

// Standard output that takes nothing from the start: a pipe filled to capacity that
// nobody reads, a terminal stopped by Ctrl-S.
TEST(StandardStreamsLauncher, StandardOutputFullBeforeTheStartHoldsNoRunPastOneSignal)
{
    {
        SCOPED_TRACE("a full pipe");
        const Scratch folder("halvane-std-full");
        Pipe pipe;
        ::fcntl(pipe.write.get(), F_SETFL, O_NONBLOCK);
        const std::string block(65536, 'x');
        while (::write(pipe.write.get(), block.data(), block.size()) > 0) {
        }
        ::fcntl(pipe.write.get(), F_SETFL, 0);
        ASSERT_TRUE(pipeFull(pipe.read.get()));
        expectOneSignalEnds(folder, pipe.write.get());
    }
    {
        SCOPED_TRACE("a terminal stopped by Ctrl-S");
        const Scratch folder("halvane-std-stopped");
        Terminal pty;
        ASSERT_EQ(::write(pty.master.get(), "\x13", 1), 1);
        expectOneSignalEnds(folder, pty.slave.get());
    }
}

// The tick program's run (release build) with its UART on standard output `out` (the
// test's own descriptor, closed once the run has it; `hangUp`: closed with it, a
// terminal's master) that fails, ended by SIGTERM once the UART's failure shows: the
// failure's warning and the statistics arrive on standard error, the save is made, and
// the statistics, asked for on standard output, end the run with status 1.
void expectEndsLinesOnStandardError(const Scratch& folder, Descriptor& out, Descriptor& hangUp)
{
    std::filesystem::create_directory(folder.path() + "/ck");
    Launched run(folder, joined(tick(folder), {"-C", "se.uart0.out_file=-", "--stat", "-s", "ck"}), out.get(),
                 LauncherBuild::Release);
    out.reset();
    hangUp.reset();
    const std::string uartFailed = "uart0: cannot write output file <->";
    ASSERT_TRUE(waitForSign(run, [&] {
        return run.said().find(uartFailed) != std::string::npos;
    }, ReleaseStartBound)) << "no UART failure on standard error: " << excerpt(run.said());
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    const int status = run.status();
    const std::string said = run.said();
    EXPECT_EQ(status, 1) << excerpt(said);
    EXPECT_EQ(occurrences(said, uartFailed), 1u) << excerpt(said);
    EXPECT_EQ(occurrences(said, "--- IoT_Halvane_2400 statistics: "), 1u) << excerpt(said);
    EXPECT_EQ(occurrences(said, "Error: statistics error: Failed to write standard output: "), 1u) << excerpt(said);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() + "/ck/checkpoint")) << excerpt(said);
}

// Standard output that fails: a terminal that hung up (its master closed: writes fail with
// EIO) and /dev/full.
TEST(StandardStreamsLauncher, TheEndsLinesGoToStandardErrorWhenStandardOutputFails)
{
    {
        SCOPED_TRACE("a hung-up terminal");
        const Scratch folder("halvane-std-hungup");
        Terminal pty;
        expectEndsLinesOnStandardError(folder, pty.slave, pty.master);
    }
    {
        SCOPED_TRACE("/dev/full");
        const Scratch folder("halvane-std-devfull");
        Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        Descriptor none;
        expectEndsLinesOnStandardError(folder, full, none);
    }
}

// Whether a thread of process `pid` waits for a reader as a write to one does: a poll of
// one descriptor for fab::ReaderPollPeriod (20 ms) at a time.
bool waitsForAReader(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::istringstream call(contentsOf(task.path().string() + "/syscall"));
        std::string number, descriptors, count, period;
        if (call >> number >> descriptors >> count >> period && number == std::to_string(SYS_poll) && count == "0x1" &&
            period == "0x14")
            return true;
    }
    return false;
}

// The tick program's quiet run (-q) with an output file that cannot be opened, its one
// error, and standard output that takes nothing (/dev/full, a terminal hung up, a pipe full
// from the start, which holds the run until one SIGTERM), ended by its time limit: the
// error, a report the run writes through the C++ stream, reaches standard error.
TEST(StandardStreamsLauncher, TheRunsErrorReachesStandardErrorWhenStandardOutputTakesNothing)
{
    const std::string error = "Error: IoT_Halvane_2400: uart0: could not open output file </nonexistent/u.txt>";
    for (const char* output : {"/dev/full", "a terminal hung up", "a pipe full from the start"}) {
        SCOPED_TRACE(output);
        const Scratch folder("halvane-std-error");
        Terminal pty;
        Pipe pipe;
        Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        int out = full.get();
        if (output[0] == 'a' && output[2] == 't') {
            pty.master.reset();
            out = pty.slave.get();
        } else if (output[0] == 'a') {
            ::fcntl(pipe.write.get(), F_SETFL, O_NONBLOCK);
            const std::string block(65536, 'x');
            while (::write(pipe.write.get(), block.data(), block.size()) > 0) {
            }
            ::fcntl(pipe.write.get(), F_SETFL, 0);
            out = pipe.write.get();
        }
        const std::vector<std::string> failing = {"-q", "--timelimit", "1", "-C", "host.uart0.out_file=/nonexistent/u.txt"};
        Launched run(folder, joined(tick(folder), failing), out, LauncherBuild::Release);
        // A pipe that takes nothing holds the run until it is asked to end: one SIGTERM,
        // once the error waits for the pipe's reader.
        if (out == pipe.write.get()) {
            ASSERT_TRUE(waitForSign(run, [&] { return catches(run.pid(), SIGTERM) && waitsForAReader(run.pid()); },
                                    ReleaseStartBound))
                << excerpt(run.said());
            ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        }
        const int status = run.status(ReleaseStartBound);
        const std::string said = run.said();
        EXPECT_NE(status, -1) << "still running " << ReleaseStartBound.count() << " s on\n" << excerpt(said);
        EXPECT_EQ(occurrences(said, error), 1u) << "status " << status << "\n" << excerpt(said);
    }
}

// Whether `text`, standard output and error of the counting program's run in one file, is
// what the run wrote without a hole and without a counted line split; the start of the
// line the run was writing as it ended may close the text. Empty when it is.
std::string splitIn(const std::string& text)
{
    const size_t end = text.rfind('\n') + 1;
    if (text.find_first_not_of("0123456789", end) != std::string::npos)
        return "the text ends in \"" + text.substr(end) + "\"";
    return holeIn(text.substr(0, end));
}

// Standard output and error one file (>log 2>&1) for the counting program's UART, ended by
// SIGTERM at two points of the count: the end's messages stand between whole UART lines.
TEST(StandardStreamsLauncher, OneFileForBothKeepsEveryUartLineWhole)
{
    for (const char* at : {"\n00100\n", "\n03000\n"}) {
        SCOPED_TRACE(std::string("SIGTERM after") + at);
        const Scratch folder("halvane-std-both");
        const std::string program = assembledProgram(folder, "counting", CountingProgram);
        ASSERT_FALSE(program.empty());
        const std::string log = folder.path() + "/log";
        const Descriptor both(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_GE(both.get(), 0);
        Launched run(folder, joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-"}, Quiet), both.get(),
                     LauncherBuild::Release, both.get());
        ASSERT_TRUE(waitForSign(run, [&] { return contentsOf(log).find(at) != std::string::npos; },
                                ReleaseStartBound))
            << excerpt(contentsOf(log));
        ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        EXPECT_EQ(run.status(), 128 + SIGTERM) << excerpt(contentsOf(log));
        const std::string written = contentsOf(log);
        EXPECT_EQ(splitIn(written), "") << excerpt(written);
    }
}

// An enclave program that writes `text` on its UART, a prompt without a line end at its
// end, and then waits.
std::string promptingProgram(const std::string& text = "login: ")
{
    std::string program = UartProgramStart;
    for (const char character : text)
        program += "        mov r3, #" + std::to_string(int(character)) + "\n        st4 r3, [r1]\n";
    return program + "spin:   b spin\n";
}

// Standard output a terminal, a pipe: the guest's prompt, which ends no line, reaches its
// reader while the run goes on, not at its end.
TEST(StandardStreamsLauncher, APromptShowsWhileTheRunGoesOn)
{
    for (const ReadStandardOutput::Kind kind : {ReadStandardOutput::ATerminal, ReadStandardOutput::APipe}) {
        SCOPED_TRACE(ReadStandardOutput::name(kind));
        const Scratch folder("halvane-std-prompt");
        const std::string program = assembledProgram(folder, "prompting", promptingProgram());
        ASSERT_FALSE(program.empty());
        ReadStandardOutput out(kind);
        Launched run(folder, joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-"}, Quiet), out.out(),
                     LauncherBuild::Release);
        out.givenAway();
        std::string got;
        EXPECT_TRUE(readUntilShown(out.in(), got, "Simulation is started\nlogin: ", ReleaseStartBound))
            << excerpt(got);
        EXPECT_FALSE(run.ended()) << excerpt(got);
        ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        EXPECT_EQ(run.status(), 128 + SIGTERM) << excerpt(run.said());
    }
}

// Standard output a file, and a run killed (SIGKILL, or SIGABRT as a crash's abort() raises
// it) once its guest wrote a line and a prompt: the file holds both while the run goes on,
// for no byte waits longer than the pause (held for a block to fill or for the prompt's
// line end, the file would hold neither), and keeps them past the kill.
TEST(StandardStreamsLauncher, AKilledRunKeepsWhatItsGuestWroteBeforeThePause)
{
    const std::string console = "console line\nlogin: ";
    for (const int signal : {SIGKILL, SIGABRT}) {
        SCOPED_TRACE(::strsignal(signal));
        const Scratch folder("halvane-std-killed");
        const std::string program = assembledProgram(folder, "prompting", promptingProgram(console));
        ASSERT_FALSE(program.empty());
        const std::string log = folder.path() + "/out.txt";
        const Descriptor out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_GE(out.get(), 0);
        Launched run(folder, joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-"}, Quiet), out.get(),
                     LauncherBuild::Release);
        // The guest writes its text as the simulation starts, and then only waits.
        const std::string shown = "Simulation is started\n" + console;
        ASSERT_TRUE(waitForSign(run, [&] { return contentsOf(log).find(shown) != std::string::npos; },
                                ReleaseStartBound))
            << excerpt(contentsOf(log));
        ASSERT_FALSE(run.ended()) << excerpt(run.said());
        ASSERT_EQ(::kill(run.pid(), signal), 0);
        EXPECT_EQ(run.status(), 128 + signal) << excerpt(run.said());
        const std::string written = contentsOf(log);
        EXPECT_NE(written.find(shown), std::string::npos) << excerpt(written);
    }
}

// An enclave program that writes the line ".", then counts `waits` down before the next
// (none: a flood), over and over: short lines that fill a block only slowly.
std::string tricklingProgram(long waits)
{
    std::string program = UartProgramStart + R"(        mov r3, #0x2E
        mov r4, #0x0A
line:   st4 r3, [r1]
        st4 r4, [r1]
)";
    if (waits > 0)
        program += "        mov r5, #" + std::to_string(waits) +
                   "\nwait:   sub r5, r5, #1\n        cmp r5, #0\n        bne wait\n";
    return program + "        b line\n";
}

// Where the run's standard output goes in the time-bound table, and the test's end that
// reads it: a pipe, a regular file read as it grows, a socket and a terminal.
struct LineSink
{
    enum Kind { APipe, AFile, ASocket, ATerminal };

    LineSink(Kind kind, const Scratch& folder) : kind(kind)
    {
        int ends[2] = {-1, -1};
        if (kind == AFile) {
            const std::string path = folder.path() + "/out.txt";
            ends[1] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ends[0] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } else if (kind == ASocket) {
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0) << std::strerror(errno);
        } else if (kind == APipe) {
            EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
        } else {
            // Output as written: no carriage return before a line end.
            termios settings{};
            ::cfmakeraw(&settings);
            EXPECT_EQ(::openpty(&ends[0], &ends[1], nullptr, &settings, nullptr), 0) << std::strerror(errno);
            ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
            ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
        }
        reader.reset(ends[0]);
        written.reset(ends[1]);
    }
    static const char* name(Kind kind)
    {
        return kind == APipe ? "a pipe" : kind == AFile ? "a file" : kind == ASocket ? "a socket" : "a terminal";
    }

    // What the reader gives now, appended to `got`, waiting up to a millisecond for it; false
    // once the writers are gone.
    bool read(std::string& got) const
    {
        char buffer[65536];
        pollfd readable{reader.get(), POLLIN, 0};
        if (kind == AFile)
            ::poll(nullptr, 0, 1);
        else if (::poll(&readable, 1, 1) <= 0)
            return true;
        const ssize_t size = ::read(reader.get(), buffer, sizeof buffer);
        if (size < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (size > 0)
            got.append(buffer, size_t(size));
        return size > 0 || kind == AFile;
    }

    Kind kind;
    Descriptor reader;
    Descriptor written;
};

// The guest's lines onto each kind of output, in a flood or a trickle about 1, 15 or 30 ms
// apart: each reaches its reader within the pause, plus what a loaded machine may take to
// run the writer and the reader. A line's wait is what its read's first line waited for
// the read's last, by the guest's pace over the window: lines held until a block fills
// come in reads of hundreds, seconds of the guest's lines, or not within the window at all.
TEST(StandardStreamsLauncher, EachGuestLineReachesItsReaderWithinThePause)
{
    constexpr std::chrono::milliseconds Pause{20};
    constexpr std::chrono::milliseconds Margin{400};
    // Count-downs for about 1, 15 and 30 ms a line from the release build on one core.
    const struct
    {
        const char* cadence;
        long waits;
        std::chrono::milliseconds window;
    } cadences[] = {{"a flood", 0, std::chrono::milliseconds(200)},
                    {"about 1 ms apart", 14000, std::chrono::milliseconds(800)},
                    {"about 15 ms apart", 210000, std::chrono::milliseconds(800)},
                    {"about 30 ms apart", 420000, std::chrono::milliseconds(800)}};
    for (const LineSink::Kind kind : {LineSink::APipe, LineSink::AFile, LineSink::ASocket, LineSink::ATerminal})
        for (const auto& cadence : cadences) {
            SCOPED_TRACE(std::string(LineSink::name(kind)) + ", lines " + cadence.cadence);
            const Scratch folder("halvane-std-trickle");
            const std::string program = assembledProgram(folder, "trickling", tricklingProgram(cadence.waits));
            ASSERT_FALSE(program.empty());
            LineSink sink(kind, folder);
            ASSERT_GE(sink.reader.get(), 0);
            ASSERT_GE(sink.written.get(), 0);
            Launched run(folder, joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-"}, Quiet),
                         sink.written.get(), LauncherBuild::Release);
            sink.written.reset();
            // The guest writes from the simulation's start on, which its message says.
            const std::string started = "Simulation is started\n";
            std::string got;
            for (const auto until = Clock::now() + ReleaseStartBound;
                 got.find(started) == std::string::npos && Clock::now() < until && !run.ended();)
                ASSERT_TRUE(sink.read(got)) << excerpt(run.said());
            const size_t start = got.find(started);
            ASSERT_NE(start, std::string::npos) << excerpt(got) << excerpt(run.said());
            // The lines of each read in the window.
            std::vector<size_t> reads;
            std::string part = got.substr(start + started.size());
            for (const auto until = Clock::now() + cadence.window;;) {
                if (const size_t lines = size_t(std::count(part.begin(), part.end(), '\n')))
                    reads.push_back(lines);
                part.clear();
                if (Clock::now() >= until || !sink.read(part))
                    break;
            }
            EXPECT_FALSE(run.ended()) << excerpt(run.said());
            ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
            EXPECT_EQ(run.status(), 128 + SIGKILL);
            size_t total = 0;
            size_t most = 0;
            for (const size_t lines : reads) {
                total += lines;
                most = std::max(most, lines);
            }
            EXPECT_GT(total, 0u) << "no line of the guest's reached its reader in " << cadence.window.count()
                                 << " ms";
            if (total == 0)
                continue;
            const auto apart = std::chrono::duration<double, std::milli>(cadence.window) / double(total);
            const auto longest = apart * double(most - 1);
            EXPECT_LT(longest, Pause + Margin)
                << "a read of " << most << " lines, " << apart.count() << " ms apart, in " << reads.size()
                << " reads";
        }
}

// An enclave program that, over and over, writes its clock control, which the control
// registers report at once (an Info, a message, written as it comes), and then a prompt,
// ">", whose line it ends `startWaits` later; `afterWaits` later the next.
std::string promptingCycles(long startWaits, long afterWaits)
{
    const auto waiting = [](const char* label, long waits) {
        return "        mov r6, #" + std::to_string(waits) + "\n" + label + ":  sub r6, r6, #1\n" +
               "        cmp r6, #0\n        bne " + label + "\n";
    };
    return UartProgramStart + "        mov r5, #0x5008E000\n        mov r2, #0x101\n        mov r3, #0x3E\n" +
           "        mov r4, #0x0A\ncycle:  st4 r2, [r5, #0x800]\n        st4 r3, [r1]\n" + waiting("held", startWaits) +
           "        st4 r4, [r1]\n" + waiting("after", afterWaits) + "        b cycle\n";
}

const std::vector<std::string> ReportedControl = {"-C", "se.ChassisCtrlRegs.diagnostics=1"};

// The control's report, as the prompting cycles' run writes it.
const std::string ControlReport = "Info: IoT_Halvane_2400: se.ChassisCtrlRegs: SECENCCLK_CTRL set to 0x101";

// What the prompting cycles' run wrote to a sink, and when each read of it came.
struct TimedText
{
    std::string got;
    // Each read's end, in bytes of what came, and when it came.
    std::vector<std::pair<size_t, Clock::time_point>> reads;

    // When the read that brought byte `at` came.
    Clock::time_point cameAt(size_t at) const
    {
        return std::upper_bound(reads.begin(), reads.end(), at,
                                [](size_t byte, const auto& read) { return byte < read.first; })
            ->second;
    }
    // The places of each control report's line end and of the prompt after it.
    std::vector<std::pair<size_t, size_t>> reportsAndPrompts() const
    {
        std::vector<std::pair<size_t, size_t>> places;
        for (size_t report = got.find(ControlReport); report != std::string::npos;
             report = got.find(ControlReport, report + 1)) {
            const size_t prompt = got.find(">\n", report);
            if (prompt != std::string::npos)
                places.emplace_back(got.find('\n', report), prompt);
        }
        return places;
    }
    // The median time from one report to the next: a cycle of the guest's.
    std::chrono::duration<double, std::milli> cycle() const
    {
        const auto places = reportsAndPrompts();
        std::vector<std::chrono::duration<double, std::milli>> cycles;
        for (size_t next = 1; next < places.size(); ++next)
            cycles.push_back(cameAt(places[next].first) - cameAt(places[next - 1].first));
        std::sort(cycles.begin(), cycles.end());
        return cycles.empty() ? std::chrono::duration<double, std::milli>::zero() : cycles[cycles.size() / 2];
    }
};

// The prompting cycles' run of `program` onto `sink`, read until it wrote `prompts` whole
// prompt lines, within the start's bound; then killed.
TimedText readPrompts(const Scratch& folder, const std::string& program, LineSink::Kind kind, size_t prompts)
{
    TimedText text;
    LineSink sink(kind, folder);
    EXPECT_GE(sink.reader.get(), 0);
    Launched run(folder, joined(joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-"}, ReportedControl), Quiet),
                 sink.written.get(), LauncherBuild::Release);
    sink.written.reset();
    for (const auto until = Clock::now() + ReleaseStartBound;
         occurrences(text.got, ">\n") < prompts && Clock::now() < until && !run.ended();) {
        const size_t before = text.got.size();
        if (!sink.read(text.got))
            break;
        if (text.got.size() > before)
            text.reads.emplace_back(text.got.size(), Clock::now());
    }
    EXPECT_FALSE(run.ended()) << excerpt(run.said());
    EXPECT_EQ(::kill(run.pid(), SIGKILL), 0);
    EXPECT_EQ(run.status(), 128 + SIGKILL);
    return text;
}

// The prompting cycles' count-down steps a millisecond on this machine now, from the time
// between the reports of cycles of equal count-downs.
double guestStepsAMillisecond(const Scratch& folder)
{
    constexpr long Steps = 200000;
    const std::string program = assembledProgram(folder, "pacing", promptingCycles(Steps, Steps));
    const double cycle = readPrompts(folder, program, LineSink::APipe, 8).cycle().count();
    return cycle > 0 ? double(2 * Steps) / cycle : 0;
}

// A prompt ended 5, 15 or 19 ms after its first byte, onto a pipe, a socket and a terminal:
// it reaches its reader within the pause of its first byte, which the report written just
// before it dates, a read's time against a read's. The median of a run's prompts, so that
// a slow moment of a loaded machine does not count, within a margin. The guest's count-downs
// are scaled to its pace in a first run.
TEST(StandardStreamsLauncher, APromptReachesItsReaderWithinThePauseOfItsFirstByte)
{
    constexpr std::chrono::milliseconds Pause{20};
    constexpr std::chrono::milliseconds Margin{10};
    const Scratch paced("halvane-std-pace");
    const double steps = guestStepsAMillisecond(paced);
    ASSERT_GT(steps, 0) << "the pacing run gave no prompts";
    for (const LineSink::Kind kind : {LineSink::APipe, LineSink::ASocket, LineSink::ATerminal})
        for (const long endedAfter : {5, 15, 19}) {
            SCOPED_TRACE(std::string(LineSink::name(kind)) + ", prompts ended " + std::to_string(endedAfter) +
                         " ms after their start");
            const Scratch folder("halvane-std-prompts");
            // 60 ms between a prompt's end and the next report, past where the writer writes
            // the line.
            constexpr long After = 60;
            const std::string program = assembledProgram(
                folder, "prompting", promptingCycles(long(double(endedAfter) * steps), long(After * steps)));
            ASSERT_FALSE(program.empty());
            const TimedText text = readPrompts(folder, program, kind, 16);
            std::vector<std::chrono::duration<double, std::milli>> waits;
            for (const auto& [reported, prompt] : text.reportsAndPrompts())
                waits.push_back(text.cameAt(prompt) - text.cameAt(reported));
            ASSERT_GE(waits.size(), 8u) << excerpt(text.got);
            std::sort(waits.begin(), waits.end());
            EXPECT_LT(waits[waits.size() / 2], Pause + Margin)
                << "the prompts' waits from " << waits.front().count() << " to " << waits.back().count()
                << " ms, the prompts ended about "
                << text.cycle().count() * double(endedAfter) / double(endedAfter + After) << " ms after their start";
        }
}

// A guest's prompt, a line it ends long after its first byte, reaches standard output (a
// pipe) before its line's end, so a run killed then keeps it. How soon it comes is the
// case above's and the stdio bench's: here only that it comes without its line's end.
TEST(StandardStreamsLauncher, AKillThePauseAfterAPromptsFirstByteKeepsIt)
{
    const Scratch folder("halvane-std-prompt-kill");
    const double steps = guestStepsAMillisecond(folder);
    ASSERT_GT(steps, 0) << "the pacing run gave no prompts";
    // The prompt's line ends a minute of the guest's time after its first byte: a byte held
    // until its line ends never comes before the kill, whatever the load on the cores.
    const std::string program =
        assembledProgram(folder, "prompting", promptingCycles(long(60000 * steps), long(60 * steps)));
    ASSERT_FALSE(program.empty());
    LineSink sink(LineSink::APipe, folder);
    Launched run(folder, joined(joined({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-"}, ReportedControl), Quiet),
                 sink.written.get(), LauncherBuild::Release);
    sink.written.reset();
    std::string got;
    size_t prompt = std::string::npos;
    for (const auto until = Clock::now() + ReleaseStartBound; Clock::now() < until;) {
        const size_t report = got.find(ControlReport);
        if (report != std::string::npos && (prompt = got.find("\n>", report)) != std::string::npos)
            break;
        ASSERT_TRUE(sink.read(got)) << excerpt(got) << excerpt(run.said());
    }
    ASSERT_NE(prompt, std::string::npos) << "the prompt's first byte never came: " << excerpt(got);
    // Once it came, past its pause, a kill keeps it: it is the reader's already.
    ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
    EXPECT_EQ(run.status(), 128 + SIGKILL);
    while (sink.read(got)) {
    }
    EXPECT_EQ(got.find('\n', prompt + 2), std::string::npos) << "the prompt came with its line's end: " << excerpt(got);
}

}  // namespace standard_streams_launcher
