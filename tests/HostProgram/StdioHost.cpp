// A small host of the model library that uses stdio as any program does once the library
// is loaded (its entry routes the standard streams), for the tests and the benchmark:
//
//   halvane_stdio_host <model library, or - for none> <mode> [<count>]
//
// Modes:
//   line        a line by printf
//   cout        a line by std::cout, ended by std::endl
//   own-buffer  stdout given a buffer of the host's own (setvbuf), then a line by printf
//   sigpipe     once standard output's reader is gone, a line written to it, flushed: the
//               host's SIGPIPE handler prints to standard output and error
//   printf      <count> lines by printf, then the time they took on standard error
//   puts        the same by puts
//   stderr      <count> lines by fprintf onto standard error, then their time on standard
//               output
// Every mode returns from main without releasing the broker: the process ends by exit, its
// simulation thread still waiting, as a host's that leaves the library loaded does.
//
// Exit status: 0, or 1 for a bad command line or a library that did not load.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "Support/halvane/ModelLibrary.h"

namespace {

const char* const Line = "host line\n";

// stdout's buffer of the host's own: it lives as long as the process.
char ownBuffer[65536];

// The library's broker, held to the exit and never released.
vadedi::VESKBroker* heldBroker = nullptr;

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

int perform(const std::string& mode, const char* count)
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
        std::fprintf(stderr, "usage: %s <model library>|- <mode> [<count>]\n", argv[0]);
        return 1;
    }
    if (std::strcmp(argv[1], "-") != 0) {
        std::string error;
        heldBroker = halvane::openModelBroker(argv[1], error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return perform(argv[2], argc > 3 ? argv[3] : nullptr);
}
