// What the standard streams cost onto a file, a pipe and a terminal (a pseudo-terminal
// read at full speed, the process's controlling terminal as a shell's job's is):
// - hostLines: a small host of the model library (tests/HostProgram/StdioHost.cpp) writes a
//   million lines by printf, by puts or by fprintf onto standard error, without the
//   library, without it but with a thread, and with it loaded, side by side; a host's time
//   is what its lines took, as the host measured it, up to its fflush.
// - guestConsole: the launcher runs a guest that prints 58-character lines for ever on the
//   enclave's UART onto standard output (`se.uart0.out_file=-`), into a file, into a pipe and
//   onto a terminal in each iteration. Its counters are the bytes each delivered in the same
//   window, from the guest's first line on, the pipe's share of the file's and the
//   terminal's of the pipe's, and the bytes a write of the launcher's (/proc/<pid>/io) into
//   the file and the pipe.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "LauncherProcess.h"
#include "support/TestPaths.h"

namespace {

constexpr long Lines = 1000000;

// Where a process's stream goes.
enum Sink { File, Pipe, Terminal };

// The end a process writes and, but for a file, the end read at full speed.
struct Output
{
    int written = -1;
    int read = -1;
    std::string file;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output()
    {
        closeWritten();
        if (read >= 0)
            ::close(read);
        if (!file.empty())
            std::remove(file.c_str());
    }

    // Opens the ends of `sink`; false when they could not be.
    bool open(Sink sink)
    {
        if (sink == File) {
            file = "/tmp/stdio_host_bench_" + std::to_string(::getpid());
            written = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            return written >= 0;
        }
        if (sink == Pipe) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return false;
            read = ends[0];
            written = ends[1];
            return true;
        }
        // Without the newline's translation, so that its bytes compare with a pipe's.
        termios modes{};
        if (::openpty(&read, &written, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(written, &modes) != 0)
            return false;
        modes.c_oflag &= ~tcflag_t(OPOST);
        return ::tcsetattr(written, TCSANOW, &modes) == 0 && ::fcntl(read, F_SETFD, FD_CLOEXEC) == 0 &&
               ::fcntl(written, F_SETFD, FD_CLOEXEC) == 0;
    }

    // Once the process has its copy: the reader then sees the end when the process ends.
    void closeWritten()
    {
        if (written >= 0)
            ::close(written);
        written = -1;
    }
};

// Reads `fd` to its end (or, for a terminal, until its other side is closed everywhere),
// keeping what it read where `kept` is given.
void readToEnd(int fd, std::string* kept)
{
    char buffer[65536];
    for (ssize_t size; (size = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (size < 0 && errno == EINTR)
            continue;
        if (size < 0)
            return;
        if (kept)
            kept->append(buffer, size_t(size));
    }
}

// Starts `words` with `output` on each of the descriptors `onto` and `rest` (or /dev/null)
// on the other standard ones; a terminal becomes the process's controlling terminal, its
// group in the foreground. -1 when it could not start.
pid_t start(std::vector<std::string> words, const Output& output, Sink sink, std::vector<int> onto, int rest)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string registry = halvane_test::buildPath("SINGLETON_REGISTRY");
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::setenv("PLINTOR_SINGLETON_REGISTRY", registry.c_str(), 1);
    if (sink == Terminal && (::setsid() < 0 || ::ioctl(output.written, TIOCSCTTY, 0) != 0))
        ::_exit(126);
    const int nothing = ::open("/dev/null", O_RDWR);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0)
        ::_exit(126);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        const bool measured = std::find(onto.begin(), onto.end(), fd) != onto.end();
        if (::dup2(measured ? output.written : rest >= 0 ? rest : nothing, fd) < 0)
            ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The seconds the host's `mode` lines took onto `sink`; 0 where the host did not tell.
double hostSeconds(const std::string& library, const char* mode, Sink sink)
{
    Output output;
    int report[2] = {-1, -1};
    if (!output.open(sink) || ::pipe2(report, O_CLOEXEC) != 0)
        return 0;
    // The host tells its time on the stream it did not measure.
    const int measured = std::strcmp(mode, "stderr") == 0 ? STDERR_FILENO : STDOUT_FILENO;
    const pid_t child = start({halvane_test::buildPath("STDIO_HOST"), library, mode, std::to_string(Lines)},
                              output, sink, {measured}, report[1]);
    ::close(report[1]);
    output.closeWritten();
    std::thread drain;
    if (output.read >= 0)
        drain = std::thread([&] { readToEnd(output.read, nullptr); });
    std::string said;
    readToEnd(report[0], &said);
    ::close(report[0]);
    int status = 0;
    const bool ended = child > 0 && ::waitpid(child, &status, 0) == child;
    if (drain.joinable())
        drain.join();
    const size_t at = said.rfind("seconds ");
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos)
        return 0;
    return std::atof(said.c_str() + at + 8);
}

// Each iteration three host processes, one after the other, writing their lines by `mode`
// onto `sink`: one without the library, one without it but with an idle thread of its own,
// then one with the library loaded. The iteration's time is the loaded host's; the counters
// are each host's best time, the loaded one's share of the host without the library and of
// the host with a thread (stdio locks its streams once a process has two threads, as the
// library's simulation thread makes it have): a process's start and the machine's other
// work only ever add to a time.
void hostLines(benchmark::State& state, const char* mode, Sink sink)
{
    const std::string hosts[] = {"-", "+", halvane_test::buildPath("PLATFORM_MODEL")};
    double best[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::max()};
    for (auto _ : state) {
        double seconds[3] = {};
        for (int host = 0; host < 3; ++host)
            seconds[host] = hostSeconds(hosts[host], mode, sink);
        if (seconds[0] == 0 || seconds[1] == 0 || seconds[2] == 0) {
            state.SkipWithError("the host did not run to its end");
            break;
        }
        for (int host = 0; host < 3; ++host)
            best[host] = std::min(best[host], seconds[host]);
        state.SetIterationTime(seconds[2]);
    }
    if (state.error_occurred())
        return;
    state.counters["alone_ms"] = best[0] * 1000;
    state.counters["threaded_ms"] = best[1] * 1000;
    state.counters["loaded_ms"] = best[2] * 1000;
    state.counters["loaded_share"] = best[2] / best[0];
    state.counters["of_threaded"] = best[2] / best[1];
}

// hostLines/<mode>/<sink>.
const bool hostLinesRegistered = [] {
    const char* const sinks[] = {"file", "pipe", "terminal"};
    for (const char* mode : {"printf", "puts", "stderr"})
        for (const Sink sink : {File, Pipe, Terminal}) {
            const std::string name = std::string("hostLines/") + mode + "/" + sinks[sink];
            benchmark::RegisterBenchmark(name.c_str(), hostLines, mode, sink)
                ->UseManualTime()
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
        }
    return true;
}();

// The enclave's guest: lines of the 57 letters and signs from A to y, each ended by a
// newline, for ever, on the enclave's UART.
const char* const WideGuest = R"(        .org 0x30000000
start:  mov r1, #0x50090000
        mov r2, #0x301
        st4 r2, [r1, #0x30]
        mov r4, #0x0A
line:   mov r3, #0x41
sign:   st4 r3, [r1]
        add r3, r3, #1
        cmp r3, #0x7A
        bne sign
        st4 r4, [r1]
        b line
)";

constexpr std::chrono::seconds Window{4};

// What the launcher's guest console delivered in `Window`.
struct Delivered
{
    size_t bytes = 0;
    // The bytes a write of the launcher's, from its start.
    double perWrite = 0;
};

// The bytes a write system call of process `pid` wrote so far, from /proc/<pid>/io; 0 where
// that cannot be read.
double bytesPerWrite(pid_t pid)
{
    FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "re");
    if (!io)
        return 0;
    unsigned long long written = 0;
    unsigned long long writes = 0;
    char name[32];
    for (unsigned long long value = 0; std::fscanf(io, "%31s %llu", name, &value) == 2;) {
        if (std::strcmp(name, "wchar:") == 0)
            written = value;
        else if (std::strcmp(name, "syscw:") == 0)
            writes = value;
    }
    std::fclose(io);
    return writes ? double(written) / double(writes) : 0;
}

// The bytes the launcher's guest console delivered onto `sink` in `Window`, from the first
// of the guest's lines on; none when no line came within a minute. A file is read as it
// grows.
Delivered consoleBytes(const std::string& program, Sink sink)
{
    Output output;
    if (!output.open(sink))
        return {};
    if (sink == File)
        output.read = ::open(output.file.c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t child = start(bench_launcher::launcherWords({"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-"}),
                              output, sink, {STDOUT_FILENO, STDERR_FILENO}, -1);
    output.closeWritten();
    std::atomic<size_t> counted{0};
    std::string kept;
    std::atomic<bool> spoke{false};
    std::atomic<bool> over{false};
    std::thread reader([&] {
        // Kept until the guest's first whole line shows, then only counted.
        char buffer[65536];
        for (ssize_t size; !over.load(std::memory_order_relaxed);) {
            size = ::read(output.read, buffer, sizeof buffer);
            if (size == 0 && sink == File) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (size < 0 && errno == EINTR)
                continue;
            if (size <= 0)
                return;
            counted.fetch_add(size_t(size), std::memory_order_relaxed);
            if (!spoke.load(std::memory_order_relaxed)) {
                kept.append(buffer, size_t(size));
                if (kept.find("ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxy") != std::string::npos)
                    spoke.store(true);
            }
        }
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!spoke.load() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Delivered delivered;
    if (spoke.load()) {
        const size_t before = counted.load();
        std::this_thread::sleep_for(Window);
        delivered.bytes = counted.load() - before;
        delivered.perWrite = bytesPerWrite(child);
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    over = true;
    reader.join();
    return delivered;
}

void guestConsole(benchmark::State& state)
{
    const std::string program = bench_launcher::writeProgram("stdio_host_bench_guest", WideGuest);
    if (program.empty()) {
        state.SkipWithError("the guest's program could not be written");
        return;
    }
    double fileMB = 0;
    double pipeMB = 0;
    double terminalMB = 0;
    double filePerWrite = 0;
    double pipePerWrite = 0;
    for (auto _ : state) {
        const Delivered file = consoleBytes(program, File);
        const Delivered pipe = consoleBytes(program, Pipe);
        const Delivered terminal = consoleBytes(program, Terminal);
        if (file.bytes == 0 || pipe.bytes == 0 || terminal.bytes == 0) {
            state.SkipWithError("the guest's console printed nothing");
            break;
        }
        fileMB += double(file.bytes) / 1e6;
        pipeMB += double(pipe.bytes) / 1e6;
        terminalMB += double(terminal.bytes) / 1e6;
        filePerWrite += file.perWrite;
        pipePerWrite += pipe.perWrite;
    }
    std::remove(program.c_str());
    const double runs = double(state.iterations());
    state.counters["file_MB"] = fileMB / runs;
    state.counters["pipe_MB"] = pipeMB / runs;
    state.counters["terminal_MB"] = terminalMB / runs;
    state.counters["pipe_share"] = pipeMB / fileMB;
    state.counters["terminal_share"] = terminalMB / pipeMB;
    state.counters["file_bytes_per_write"] = filePerWrite / runs;
    state.counters["pipe_bytes_per_write"] = pipePerWrite / runs;
    state.counters["window_s"] = double(Window.count());
}

BENCHMARK(guestConsole)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
