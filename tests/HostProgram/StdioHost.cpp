// A small host of the model library that uses stdio as any program does with the library
// loaded, for the tests and the benchmark:
//
//   halvane_stdio_host <model library, or - for none, or + for none but a thread> <mode> [<count>]
//
// With +, the host starts an idle thread of its own instead: stdio locks its streams once a
// process has a second thread, as the library's simulation thread makes one, and the
// benchmark tells that cost apart from the library's.
//
// Modes:
//   line           a line by printf
//   cout           a line by std::cout, ended by std::endl
//   own-buffer     stdout given a buffer of the host's own (setvbuf), then a line by printf
//   sigpipe        once standard output's reader is gone, a line written to it, flushed: the
//                  host's SIGPIPE handler prints to standard output and error
//   unchanged      "unchanged" where stdout, stderr and the buffers of std::cout and std::cerr
//                  are after the entry what they were before it, else what changed
//   line-buffered  stdout made line-buffered before the entry; a line, then, once a byte
//                  came on standard input (or it ended), another
//   error-count    a line of 23 bytes by fwrite onto stderr; the count fwrite returned on
//                  standard output
//   close-error    stderr closed, then exit
//   reopen         stdout and stderr reopened onto the files host.out and host.err, a line
//                  to each, then stdout reopened in its own mode for another line
//   wide           stdout made wide, a line by wprintf
//   printf         <count> lines by printf, then the time they took on standard error
//   puts           the same by puts
//   stderr         <count> lines by fprintf onto standard error, then their time on
//                  standard output
// Every mode returns from main without releasing the broker: the process ends by exit, its
// simulation thread still waiting, as a host's that leaves the library loaded does.
//
// Exit status: 0, 1 for a bad command line or a library that did not load, 2 where a
// mode's own stdio call failed.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <string>
#include <thread>

#include "Support/halvane/ModelLibrary.h"

namespace {

const char* const Line = "host line\n";

// stdout's buffer of the host's own: it lives as long as the process.
char ownBuffer[65536];

// The library's broker, held to the exit and never released.
vadedi::VESKBroker* heldBroker = nullptr;

// The standard streams as they were before the entry.
struct Streams
{
    FILE* out = stdout;
    FILE* error = stderr;
    std::streambuf* cout = std::cout.rdbuf();
    std::streambuf* cerr = std::cerr.rdbuf();
};

// What of `before` is not as it is now, or "unchanged".
std::string changesFrom(const Streams& before)
{
    const Streams now;
    std::string changed;
    if (now.out != before.out)
        changed += " stdout";
    if (now.error != before.error)
        changed += " stderr";
    if (now.cout != before.cout)
        changed += " cout";
    if (now.cerr != before.cerr)
        changed += " cerr";
    return changed.empty() ? "unchanged" : "changed:" + changed;
}

// Standard output and error reopened onto files, each written, and standard output reopened
// in its own mode (no name) and written again. 0, or 2 where a reopen failed.
int reopened()
{
    if (!std::freopen("host.out", "w", stdout) || std::printf("to a file\n") < 0)
        return 2;
    if (!std::freopen("host.err", "w", stderr) || std::fprintf(stderr, "to a file\n") < 0)
        return 2;
    if (!std::freopen(nullptr, "a", stdout) || std::printf("again\n") < 0)
        return 2;
    return 0;
}

void printInHandler(int)
{
    std::printf("SIGPIPE caught\n");
    std::fprintf(stderr, "SIGPIPE caught\n");
}

// Waits up to 10 s until the reader of standard output (a pipe) has gone.
void waitForReaderGone()
{
    pollfd gone{STDOUT_FILENO, 0, 0};
    ::poll(&gone, 1, 10000);
}

int timedLines(const std::string& mode, long count)
{
    const auto start = std::chrono::steady_clock::now();
    for (long line = 0; line < count; ++line) {
        if (mode == "puts")
            std::puts("a line of a host, as long as a log line tends to be, 0123456789");
        else if (mode == "stderr")
            std::fprintf(stderr, "a line of a host, as long as a log line: %ld, %s\n", line, "0123456789");
        else
            std::printf("a line of a host, as long as a log line: %ld, %s\n", line, "0123456789");
    }
    FILE* const written = mode == "stderr" ? stderr : stdout;
    std::fflush(written);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(written == stdout ? stderr : stdout, "seconds %.6f\n", seconds);
    return 0;
}

int perform(const std::string& mode, const char* count, const Streams& before)
{
    if (mode == "line") {
        std::fputs(Line, stdout);
    } else if (mode == "cout") {
        std::cout << "host line" << std::endl;
    } else if (mode == "own-buffer") {
        std::setvbuf(stdout, ownBuffer, _IOFBF, sizeof ownBuffer);
        std::fputs(Line, stdout);
    } else if (mode == "sigpipe") {
        struct sigaction caught{};
        caught.sa_handler = printInHandler;
        ::sigaction(SIGPIPE, &caught, nullptr);
        waitForReaderGone();
        std::fputs(Line, stdout);
        std::fflush(stdout);
    } else if (mode == "unchanged") {
        std::printf("%s\n", changesFrom(before).c_str());
    } else if (mode == "line-buffered") {
        std::printf("first line\n");
        char byte = 0;
        (void)!::read(STDIN_FILENO, &byte, 1);
        std::printf("second line\n");
    } else if (mode == "error-count") {
        const size_t written = std::fwrite("a line of 23 bytes ...\n", 1, 23, stderr);
        std::printf("%zu\n", written);
    } else if (mode == "close-error") {
        std::fclose(stderr);
    } else if (mode == "reopen") {
        return reopened();
    } else if (mode == "wide") {
        if (std::fwide(stdout, 1) <= 0 || std::wprintf(L"wide line\n") != 10)
            return 2;
    } else if ((mode == "printf" || mode == "puts" || mode == "stderr") && count) {
        return timedLines(mode, std::atol(count));
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <model library>|-|+ <mode> [<count>]\n", argv[0]);
        return 1;
    }
    const Streams before;
    if (std::strcmp(argv[2], "line-buffered") == 0)
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (std::strcmp(argv[1], "+") == 0) {
        std::thread([] {
            for (;;)
                ::pause();
        }).detach();
    } else if (std::strcmp(argv[1], "-") != 0) {
        std::string error;
        heldBroker = halvane::openModelBroker(argv[1], error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return perform(argv[2], argc > 3 ? argv[3] : nullptr, before);
}
