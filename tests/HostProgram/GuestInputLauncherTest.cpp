// The guest's input as users feed it, through the release build's launcher: a FIFO as the
// enclave UART's input file, which no writer has open, one holds open and writes nothing
// into, one writes into late and keeps open, or two write into one after the other; the
// run's standard input a pipe named as the input file; the terminal of a shell that runs
// it in the background, then in the foreground, as the input file; and a plain socket client at the enclave's terminal in its telnet mode that sends its answer
// as it connects. The guest prints a prompt and answers each line it receives with
// "got: LINE"; whatever the input does, the prompt comes, the answers come, and the run
// ends by its time limit or a SIGTERM when they come.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "support/Descriptor.h"
#include "support/LauncherWords.h"
#include "support/ReadUntil.h"
#include "support/Terminal.h"

namespace guest_input_launcher {

using Clock = std::chrono::steady_clock;
using halvane_test::Descriptor;
using halvane_test::InteractiveShell;
using std::chrono::seconds;

// How long a release run may take to reach a sign on a loaded machine, and how long after
// its time limit or a SIGTERM it may take to end: the end's deadline is two seconds, the
// exit comes on top. Only a run that an input holds goes past them.
constexpr seconds SignBound{240};
constexpr seconds EndBound{60};
constexpr int TimeLimitSeconds = 3;

// The enclave's program: prints "QZ> ", reads a line from its UART (FIFOs on, as the UART
// takes its input file only then) and answers "got: LINE", over and over.
const char* const EchoProgram = R"(        .org 0x30000000
start:  mov r1, #0x50090000     ; the enclave's UART
        mov r2, #0x70
        st4 r2, [r1, #0x2C]     ; UARTLCR_H: 8 bits, FIFOs on
        mov r2, #0x301
        st4 r2, [r1, #0x30]     ; UARTCR: UART, transmit and receive on
again:  mov r6, #prompt
        mov r9, #line
show:   ld1 r4, [r6]
        cmp r4, #0
        beq take
full:   ld4 r5, [r1, #0x18]     ; UARTFR
        and r5, r5, #0x20       ; transmit FIFO full
        cmp r5, #0
        bne full
        st4 r4, [r1]
        add r6, r6, #1
        b show
take:   cmp r9, #0              ; the answer shown: prompt again
        beq again
wait:   ld4 r5, [r1, #0x18]
        and r5, r5, #0x10       ; receive FIFO empty
        cmp r5, #0
        bne wait
        ld4 r4, [r1]
        and r4, r4, #0xFF
        st1 r4, [r9]
        add r9, r9, #1
        cmp r4, #0x0A
        bne wait
        mov r4, #0
        st1 r4, [r9]
        mov r6, #got
        mov r9, #0
        b show
prompt: .asciz "QZ> "
got:    .ascii "got: "
line:   .asciz ""
)";

// The launcher's arguments for the echo program, assembled in `folder`, its UART on
// standard output, no terminal started and no window; `more` follow.
std::vector<std::string> echoArguments(const Scratch& folder, const std::vector<std::string>& more)
{
    const std::string program = assembledProgram(folder, "echo", EchoProgram);
    EXPECT_FALSE(program.empty());
    std::vector<std::string> arguments = {"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-", "-C",
                                          "host.host_terminal_0.start_telnet=0", "-C",
                                          "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The release launcher on the echo program in `folder` with `more` arguments, its
// standard output and error into one pipe the test reads, its standard input `input`
// (/dev/null without one).
class EchoRun
{
public:
    EchoRun(const Scratch& folder, const std::vector<std::string>& more, int input = -1)
    {
        const halvane_test::LauncherWords words(halvane_test::buildPath("RELEASE_LAUNCHER_OF_PLATFORM"),
                                                halvane_test::buildPath("RELEASE_SINGLETON_REGISTRY"),
                                                echoArguments(folder, more));
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.path().c_str()) == 0 && ::dup2(input >= 0 ? input : null, 0) == 0 &&
                ::dup2(ends[1], 1) == 1 &&
                ::dup2(ends[1], 2) == 2)
                ::execve(words.argv()[0], words.argv(), words.envp());
            ::_exit(127);
        }
        ::close(null);
        ::close(ends[1]);
        output_.reset(ends[0]);
    }
    ~EchoRun()
    {
        if (pid_ > 0 && !ended_ && ::kill(pid_, SIGKILL) == 0)
            ::waitpid(pid_, nullptr, 0);
    }
    EchoRun(const EchoRun&) = delete;
    EchoRun& operator=(const EchoRun&) = delete;

    // Whether the output comes to hold `text` within the bound.
    bool shows(const std::string& text) { return halvane_test::readUntilShown(output_.get(), said_, text, SignBound); }
    // The first match of `pattern` in the output, waiting for it within the bound.
    std::smatch match(const std::regex& pattern)
    {
        std::smatch found;
        halvane_test::readInto(output_.get(), said_, Clock::now() + SignBound,
                               [&] { return std::regex_search(said_, found, pattern); });
        return found;
    }
    void terminate() { ::kill(pid_, SIGTERM); }
    // Whether the run ended within `bound`, reading its output meanwhile; its status then in
    // `status`.
    bool endsWithin(Clock::duration bound, int& status)
    {
        const auto until = Clock::now() + bound;
        halvane_test::readInto(output_.get(), said_, until, [] { return false; });
        while (!ended_ && Clock::now() < until) {
            ended_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended_)
                ::poll(nullptr, 0, 20);
        }
        if (!ended_)
            ended_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
        return ended_;
    }
    const std::string& said() const { return said_; }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    Descriptor output_;
    std::string said_;
};

// ---------------------------------------------------------------------------------------
// A FIFO as the input file

// What the test does with the FIFO once the prompt came: the lines it writes, and how.
enum class Writer
{
    None,          // nobody opens it
    HeldEmpty,     // held open from before the run, nothing written
    LateLeftOpen,  // held open from before the run, a line written after the prompt
    TwoInTurn,     // one writer writes a line and leaves, then another
};

struct FifoCase
{
    const char* name;
    Writer writer;
    bool bySignal;  // else by --timelimit
};

void PrintTo(const FifoCase& c, std::ostream* out)
{
    *out << c.name << (c.bySignal ? ", ended by SIGTERM" : ", ended by --timelimit");
}

class FifoInput : public testing::TestWithParam<FifoCase>
{
};

// Writes `text` through a new writer of `fifo`, which the run holds open for reading, and
// closes it.
void writeAsNewWriter(const std::string& fifo, const std::string& text)
{
    Descriptor writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(writer.get(), 0) << "the run does not hold the FIFO open";
    ASSERT_EQ(::write(writer.get(), text.data(), text.size()), ssize_t(text.size()));
}

TEST_P(FifoInput, ThePromptComesTheAnswersComeAndTheRunEndsInTime)
{
    const FifoCase& c = GetParam();
    const Scratch folder("halvane-fifo-input");
    const std::string fifo = folder.path() + "/in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read and write, so that it opens before the run has it and holds a writer.
    Descriptor held(c.writer == Writer::HeldEmpty || c.writer == Writer::LateLeftOpen
                        ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC)
                        : -1);
    std::vector<std::string> more = {"-C", "se.uart0.in_file=in.fifo"};
    if (!c.bySignal)
        more.insert(more.end(), {"--timelimit", std::to_string(TimeLimitSeconds)});
    EchoRun run(folder, more);
    ASSERT_TRUE(run.shows("Simulation is started")) << run.said();
    const auto started = Clock::now();
    ASSERT_TRUE(run.shows("QZ> ")) << run.said();
    switch (c.writer) {
    case Writer::None:
    case Writer::HeldEmpty:
        break;
    case Writer::LateLeftOpen: {
        const std::string line = "late\n";
        ASSERT_EQ(::write(held.get(), line.data(), line.size()), ssize_t(line.size()));
        EXPECT_TRUE(run.shows("got: late\nQZ> ")) << run.said();
        break;
    }
    case Writer::TwoInTurn:
        writeAsNewWriter(fifo, "first\n");
        EXPECT_TRUE(run.shows("got: first\nQZ> ")) << run.said();
        writeAsNewWriter(fifo, "second\n");
        EXPECT_TRUE(run.shows("got: second\nQZ> ")) << run.said();
        break;
    }
    int status = 0;
    if (c.bySignal) {
        run.terminate();
        ASSERT_TRUE(run.endsWithin(EndBound, status)) << "still running after SIGTERM\n" << run.said();
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM))
            << "status " << status << "\n" << run.said();
    } else {
        ASSERT_TRUE(run.endsWithin(seconds(TimeLimitSeconds) + EndBound - (Clock::now() - started), status))
            << "still running after its time limit\n" << run.said();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << run.said();
    }
    const std::string waiting = "uart0: waiting for a writer on FIFO 'in.fifo'\n";
    const bool saysWaiting = c.writer == Writer::None || c.writer == Writer::TwoInTurn;
    EXPECT_EQ(occurrences(run.said(), waiting), saysWaiting ? 1u : 0u) << run.said();
}

std::string caseName(const testing::TestParamInfo<FifoCase>& info)
{
    return std::string(info.param.name) + (info.param.bySignal ? "_SIGTERM" : "_timelimit");
}

INSTANTIATE_TEST_SUITE_P(Writers, FifoInput,
                         testing::Values(FifoCase{"NoWriter", Writer::None, true},
                                         FifoCase{"NoWriter", Writer::None, false},
                                         FifoCase{"HeldOpenEmpty", Writer::HeldEmpty, true},
                                         FifoCase{"HeldOpenEmpty", Writer::HeldEmpty, false},
                                         FifoCase{"WrittenLateLeftOpen", Writer::LateLeftOpen, true},
                                         FifoCase{"WrittenLateLeftOpen", Writer::LateLeftOpen, false},
                                         FifoCase{"ClosedAndReopened", Writer::TwoInTurn, true},
                                         FifoCase{"ClosedAndReopened", Writer::TwoInTurn, false}),
                         caseName);

// The run's standard input a pipe, named as the input file: a writer that writes late and
// keeps the pipe open is read as a FIFO's is.
TEST(GuestInputLauncher, APipeOnStandardInputAsTheInputFileIsReadAsItComes)
{
    const Scratch folder("halvane-stdin-input");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    EchoRun run(folder, {"-C", "se.uart0.in_file=/dev/stdin"}, reading.get());
    reading.reset();
    ASSERT_TRUE(run.shows("QZ> ")) << run.said();
    const std::string line = "piped\n";
    ASSERT_EQ(::write(writing.get(), line.data(), line.size()), ssize_t(line.size()));
    EXPECT_TRUE(run.shows("got: piped\nQZ> ")) << run.said();
    run.terminate();
    int status = 0;
    EXPECT_TRUE(run.endsWithin(EndBound, status)) << "still running after SIGTERM\n" << run.said();
}

// ---------------------------------------------------------------------------------------
// A terminal as the input file

// Whether `done` comes to hold within `bound`, looked at every 20 ms.
template <class Done>
bool comesWithin(Clock::duration bound, Done done)
{
    for (const auto until = Clock::now() + bound; !done(); ::poll(nullptr, 0, 20))
        if (Clock::now() >= until)
            return false;
    return true;
}

// A process of the case's, killed where the case leaves it running.
struct KilledAtEnd
{
    ~KilledAtEnd()
    {
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }
    int pid = 0;
};

// The processor time process `pid` has spent, in clock ticks; 0 once it is gone.
unsigned long processorTicks(int pid)
{
    const std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    unsigned long user = 0;
    unsigned long system = 0;
    if (name != std::string::npos)
        std::sscanf(stat.c_str() + name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    return user + system;
}

// Whether process `pid`, which simulates a guest that polls its UART, spends a fifth of a
// second of processor time more than `from` ticks, reading its input all the while, and
// is not stopped then.
bool simulatesOnUnstopped(int pid, unsigned long from)
{
    const unsigned long enough = from + static_cast<unsigned long>(::sysconf(_SC_CLK_TCK) / 5);
    return comesWithin(SignBound, [&] { return processorTicks(pid) >= enough; }) && processState(pid) != 'T';
}

// A run in the background of an interactive shell, its terminal as the input file:
// started so (`&`), or stopped by Ctrl+Z in the foreground and continued with `bg`. Its
// reads there never stop it by job control, so the run simulates on, reading nothing;
// brought to the foreground (`fg`), it reads the line typed there, which the guest
// answers.
TEST(GuestInputLauncher, ATerminalAsTheInputFileNeverStopsABackgroundRunAndIsReadInTheForeground)
{
    const struct
    {
        const char* name;
        const char* input;
        bool startedInTheBackground;
    } cases[] = {
        {"started with &", "/dev/tty", true},
        {"stopped by Ctrl+Z, then bg", "/dev/stdin", false},
    };
    // Without `timeout`, which would take the run out of the job's process group.
    const std::string launcher = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PLINTOR_SINGLETON_REGISTRY=" +
                                 halvane_test::buildPath("RELEASE_SINGLETON_REGISTRY") + " " +
                                 halvane_test::buildPath("RELEASE_LAUNCHER_OF_PLATFORM");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch folder("halvane-tty-input");
        const std::string output = folder.path() + "/run.out";
        const std::vector<std::string> arguments =
            echoArguments(folder, {"-C", std::string("se.uart0.in_file=") + c.input});
        InteractiveShell shell(folder.path());
        const PidFile started;
        ASSERT_TRUE(shell.type(started.wrapper() + " " + launcher + quotedWords(arguments) + " > run.out 2>&1" +
                               (c.startedInTheBackground ? " &" : "")));
        KilledAtEnd run;
        run.pid = started.of("halvane", [] { return false; }, SignBound);
        ASSERT_GT(run.pid, 0) << contentsOf(output);
        // The prompt, or the stop that comes before it where the UART's read stops the run.
        const auto shows = [&](const std::string& text) { return contentsOf(output).find(text) != std::string::npos; };
        comesWithin(SignBound, [&] { return shows("QZ> ") || processState(run.pid) == 'T'; });
        ASSERT_TRUE(shows("QZ> ")) << "state " << processState(run.pid) << "\n" << contentsOf(output);
        if (!c.startedInTheBackground) {
            ASSERT_TRUE(shell.keys("\x1a"));
            ASSERT_TRUE(comesWithin(SignBound, [&] { return processState(run.pid) == 'T'; })) << "Ctrl+Z stops nothing";
        }
        const unsigned long spent = processorTicks(run.pid);
        if (!c.startedInTheBackground) {
            ASSERT_TRUE(shell.type("bg"));
        }
        EXPECT_TRUE(simulatesOnUnstopped(run.pid, spent))
            << "state " << processState(run.pid) << "\n" << contentsOf(output);
        ASSERT_TRUE(shell.type("fg"));
        ASSERT_TRUE(comesWithin(SignBound, [&] { return ::tcgetpgrp(shell.master()) == run.pid; }))
            << "the run never came to the foreground";
        ASSERT_TRUE(shell.type("typed"));
        EXPECT_TRUE(comesWithin(SignBound, [&] { return shows("got: typed\nQZ> "); })) << contentsOf(output);
        ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
        EXPECT_TRUE(comesWithin(EndBound, [&] { return processState(run.pid) == 'Z' || processState(run.pid) == 'X'; }))
            << "still running after SIGTERM\n" << contentsOf(output);
        run.pid = 0;
    }
}

// ---------------------------------------------------------------------------------------
// A plain socket at the terminal

// A client that is no telnet client, in the terminal's default mode (telnet), sends its
// answer the moment it connects, before the guest has prompted: the answer reaches the
// guest whole, which shows it, and the client sees it.
TEST(GuestInputLauncher, APlainSocketClientsAnswerReachesTheGuestInTelnetMode)
{
    const Scratch folder("halvane-socket-input");
    EchoRun run(folder, {"-C", "se.secenc_terminal.start_port=0"});
    const std::smatch port = run.match(std::regex("secenc_terminal: Listening for serial connection on port ([0-9]+)\n"));
    ASSERT_FALSE(port.empty()) << run.said();
    Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::stoi(port[1].str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string answer = "answer\n";
    ASSERT_EQ(::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL), ssize_t(answer.size()));
    EXPECT_TRUE(run.shows("got: answer\n")) << run.said();
    std::string shown;
    EXPECT_TRUE(halvane_test::readUntilShown(client.get(), shown, "got: answer\n", SignBound)) << shown;
    run.terminate();
    int status = 0;
    EXPECT_TRUE(run.endsWithin(EndBound, status)) << run.said();
}

}  // namespace guest_input_launcher
