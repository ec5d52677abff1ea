// What the standard streams cost onto a file, a pipe and a terminal (a pseudo-terminal
// read at full speed, the process's controlling terminal as a shell's job's is):
// - hostLines: a small host of the model library (tests/HostProgram/StdioHost.cpp) writes a
//   million lines by printf, by puts or by fprintf onto standard error, without the
//   library, without it but with a thread, and with it loaded, side by side; a host's time
//   is what its lines took, as the host measured it, up to its fflush.
// - guestConsole: the launcher runs a guest that prints 58-character lines for ever on the
//   enclave's UART, into a file the UART names (`se.uart0.out_file=<file>`), and onto
//   standard output (`se.uart0.out_file=-`) into a file, into a pipe and onto a terminal, in
//   each iteration. Its counters are the bytes each delivered in the same window, from the
//   guest's first line on, the pipe's share of the named file's and of the file's, the
//   terminal's of the pipe's, and the bytes a write of the launcher's (/proc/<pid>/io) into
//   the file and the pipe.
// - lineWait/<ms>: the same guest, a line every 5, 15 or 30 ms (a loop of waits, scaled to
//   the cadence from the guest's pace in a first run), onto standard output into a pipe: how
//   long its lines waited for the reader. A read that brings k lines at once held its first
//   for at least k - 1 cadences; the counters are the median and the longest of that wait.
// With HALVANE_BENCH_BASELINE naming another build folder (its bin/halvane and registry),
// guestConsole and lineWait measure that build's launcher too, in the same run, its
// counters starting with "base_".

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
enum Sink { File, Pipe, Terminal, NamedFile };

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
        if (sink == File || sink == NamedFile) {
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

// A build whose launcher the guest's benchmarks run: its launcher, its registry, and the
// start of its counters' names.
struct Build
{
    std::string launcher;
    std::string registry;
    std::string prefix;
};

// This build, and the baseline build where HALVANE_BENCH_BASELINE names one.
std::vector<Build> builds()
{
    std::vector<Build> measured = {
        {halvane_test::buildPath("LAUNCHER"), halvane_test::buildPath("SINGLETON_REGISTRY"), ""}};
    if (const char* baseline = std::getenv("HALVANE_BENCH_BASELINE"))
        measured.push_back({std::string(baseline) + "/bin/halvane",
                            std::string(baseline) + "/bin/vantor_singleton_registry.so", "base_"});
    return measured;
}

// The launcher's words of `build` on `arguments`.
std::vector<std::string> launcherOf(const Build& build, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = bench_launcher::launcherWords(arguments);
    words.front() = build.launcher;
    return words;
}

// Starts `words` with `output` on each of the descriptors `onto` and `rest` (or /dev/null)
// on the other standard ones; a terminal becomes the process's controlling terminal, its
// group in the foreground. -1 when it could not start.
pid_t start(std::vector<std::string> words, const Output& output, Sink sink, std::vector<int> onto, int rest,
            const std::string& registry = halvane_test::buildPath("SINGLETON_REGISTRY"))
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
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

// The launcher of `build` on `program`, its guest console onto `sink` (a named file: the
// UART's own, standard output and error into /dev/null) and its reader: the file's, read
// as it grows. -1 where it did not start.
pid_t startConsole(const Build& build, const std::string& program, Output& output, Sink sink)
{
    if (!output.open(sink))
        return -1;
    const std::string named = sink == NamedFile ? output.file : "-";
    if (sink == File || sink == NamedFile)
        output.read = ::open(output.file.c_str(), O_RDONLY | O_CLOEXEC);
    const std::vector<int> onto =
        sink == NamedFile ? std::vector<int>{} : std::vector<int>{STDOUT_FILENO, STDERR_FILENO};
    const pid_t child = start(launcherOf(build, {"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=" + named}),
                              output, sink, onto, -1, build.registry);
    output.closeWritten();
    return child;
}

// The end of one of the wide guest's lines.
const char* const LineEnd = "stuvwxy\n";

// Reads the console of `child` on `output`, on a thread of its own that hands each read to
// `took`, from the guest's first whole line on for `lasting`; then `atEnd`, and the run is
// ended. False where no line came within a minute.
template <typename Took, typename AtEnd>
bool readConsole(pid_t child, Output& output, Sink sink, std::chrono::steady_clock::duration lasting, Took took,
                 AtEnd atEnd)
{
    std::string kept;
    std::atomic<bool> spoke{false};
    std::atomic<bool> over{false};
    std::thread reader([&] {
        // Kept until the guest's first whole line shows, then only handed on.
        char buffer[65536];
        for (ssize_t size; !over.load(std::memory_order_relaxed);) {
            size = ::read(output.read, buffer, sizeof buffer);
            if (size == 0 && (sink == File || sink == NamedFile)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (size < 0 && errno == EINTR)
                continue;
            if (size <= 0)
                return;
            if (spoke.load(std::memory_order_relaxed)) {
                took(buffer, size_t(size));
                continue;
            }
            kept.append(buffer, size_t(size));
            const size_t start = kept.find("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            if (start != std::string::npos && kept.find(LineEnd, start) != std::string::npos)
                spoke.store(true);
        }
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!spoke.load() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool spoken = spoke.load();
    if (spoken) {
        std::this_thread::sleep_for(lasting);
        atEnd();
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    over = true;
    reader.join();
    return spoken;
}

// The bytes the launcher's guest console delivered onto `sink` in `Window`, from the first
// of the guest's lines on; none when no line came within a minute.
Delivered consoleBytes(const Build& build, const std::string& program, Sink sink)
{
    Output output;
    const pid_t child = startConsole(build, program, output, sink);
    if (child < 0)
        return {};
    std::atomic<size_t> counted{0};
    Delivered delivered;
    readConsole(
        child, output, sink, Window,
        [&](const char*, size_t size) { counted.fetch_add(size); },
        [&] {
            delivered.bytes = counted.load();
            delivered.perWrite = bytesPerWrite(child);
        });
    return delivered;
}

void guestConsole(benchmark::State& state)
{
    const std::string program = bench_launcher::writeProgram("stdio_host_bench_guest", WideGuest);
    if (program.empty()) {
        state.SkipWithError("the guest's program could not be written");
        return;
    }
    const std::vector<Build> measured = builds();
    const Sink sinks[] = {NamedFile, File, Pipe, Terminal};
    // Megabytes and bytes a write, by build and sink.
    std::vector<std::vector<double>> megabytes(measured.size(), std::vector<double>(4));
    std::vector<std::vector<double>> perWrite(measured.size(), std::vector<double>(4));
    for (auto _ : state) {
        for (size_t build = 0; build < measured.size(); ++build)
            for (const Sink sink : sinks) {
                const Delivered delivered = consoleBytes(measured[build], program, sink);
                if (delivered.bytes == 0)
                    state.SkipWithError("the guest's console printed nothing");
                megabytes[build][sink] += double(delivered.bytes) / 1e6;
                perWrite[build][sink] += delivered.perWrite;
            }
        if (state.error_occurred())
            break;
    }
    std::remove(program.c_str());
    const double runs = double(state.iterations());
    for (size_t build = 0; build < measured.size(); ++build) {
        const std::string& prefix = measured[build].prefix;
        const std::vector<double>& mb = megabytes[build];
        state.counters[prefix + "named_file_MB"] = mb[NamedFile] / runs;
        state.counters[prefix + "file_MB"] = mb[File] / runs;
        state.counters[prefix + "pipe_MB"] = mb[Pipe] / runs;
        state.counters[prefix + "terminal_MB"] = mb[Terminal] / runs;
        state.counters[prefix + "pipe_of_named"] = mb[Pipe] / mb[NamedFile];
        state.counters[prefix + "pipe_share"] = mb[Pipe] / mb[File];
        state.counters[prefix + "terminal_share"] = mb[Terminal] / mb[Pipe];
        state.counters[prefix + "file_bytes_per_write"] = perWrite[build][File] / runs;
        state.counters[prefix + "pipe_bytes_per_write"] = perWrite[build][Pipe] / runs;
        state.counters[prefix + "terminal_bytes_per_write"] = perWrite[build][Terminal] / runs;
    }
    state.counters["window_s"] = double(Window.count());
}

BENCHMARK(guestConsole)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

// The wide guest with a loop of `waits` steps after each line.
std::string tricklingGuest(long waits)
{
    std::string source = WideGuest;
    const std::string loop = "        st4 r4, [r1]\n";
    source.replace(source.find(loop) + loop.size(), 0,
                   "        mov r5, #" + std::to_string(waits) +
                       "\nwait:   sub r5, r5, #1\n        cmp r5, #0\n        bne wait\n");
    return source;
}

// The lines a read brought, each a read's.
struct Reads
{
    std::vector<size_t> lines;
    size_t total = 0;
};

// The reads of the trickling guest's console (`waits` after each line) of `build` into a
// pipe over `lasting`.
Reads trickleReads(const Build& build, long waits, std::chrono::steady_clock::duration lasting)
{
    const std::string source = tricklingGuest(waits);
    const std::string program = bench_launcher::writeProgram("stdio_host_bench_trickle", source.c_str());
    Reads reads;
    Output output;
    const pid_t child = program.empty() ? -1 : startConsole(build, program, output, Pipe);
    if (child > 0)
        readConsole(
            child, output, Pipe, lasting,
            [&](const char* bytes, size_t size) {
                const size_t lines = size_t(std::count(bytes, bytes + size, '\n'));
                reads.lines.push_back(lines);
                reads.total += lines;
            },
            [] {});
    std::remove(program.c_str());
    return reads;
}

// lineWait/<ms>: the guest scaled to a line every `ms` from its pace in a first second of
// this build (whose lines reach the reader as they come), then each build's lines' waits
// over `Window`.
void lineWait(benchmark::State& state, int ms)
{
    constexpr long FirstWaits = 100000;
    const std::vector<Build> measured = builds();
    for (auto _ : state) {
        const Reads first = trickleReads(measured.front(), FirstWaits, std::chrono::seconds(1));
        if (first.total == 0) {
            state.SkipWithError("the guest's console printed nothing");
            return;
        }
        const double firstCadenceMs = 1000.0 / double(first.total);
        const long waits = std::max(1L, long(double(FirstWaits) * ms / firstCadenceMs));
        for (const Build& build : measured) {
            const Reads reads = trickleReads(build, waits, Window);
            if (reads.total == 0) {
                state.SkipWithError("the guest's console printed nothing");
                return;
            }
            const double cadenceMs = std::chrono::duration<double, std::milli>(Window).count() / double(reads.total);
            std::vector<double> held;
            for (const size_t lines : reads.lines)
                held.push_back(double(lines - std::min<size_t>(lines, 1)) * cadenceMs);
            std::sort(held.begin(), held.end());
            state.counters[build.prefix + "cadence_ms"] = cadenceMs;
            state.counters[build.prefix + "median_wait_ms"] = held[held.size() / 2];
            state.counters[build.prefix + "longest_wait_ms"] = held.back();
        }
    }
}

const bool lineWaitRegistered = [] {
    for (const int ms : {5, 15, 30})
        benchmark::RegisterBenchmark(("lineWait/" + std::to_string(ms)).c_str(), lineWait, ms)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace
