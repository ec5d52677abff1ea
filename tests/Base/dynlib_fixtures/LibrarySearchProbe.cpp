// Started by the library-search tests, with the LD_LIBRARY_PATH of the case, which the loader
// reads only as a process starts.
//   open NAME: opens NAME through DynOpen and prints "loaded", or "refused: " and DynError's
//   text, on standard output.
//   exit-while-refusing PATH: a second thread has DynOpen refuse PATH (a FIFO); the first
//   ends the process by exit, and the second reads its refusal while the exit goes on;
//   status 0 unless the exit broke what the second reads.
#include "Framework/Base/Host/DynLib.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int openAndSay(const char* name)
{
    if (fab::DynOpen(name) != nullptr)
        std::printf("loaded\n");
    else
        std::printf("refused: %s\n", fab::DynError().c_str());
    return 0;
}

// Where the second thread is: 1 once DynOpen keeps its refusal, 2 once the exit has
// destroyed what the base code made, 3 once the second has read the refusal.
std::atomic<int> stage{0};

// Registered as the probe starts, before anything of the base code is made, so the exit runs
// it after destroying what that code made: the second thread reads its refusal meanwhile.
void refusalReadWhileExiting()
{
    if (stage.load() != 1)
        return;
    stage = 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (stage.load() != 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

const bool exitWaitRegistered = std::atexit(refusalReadWhileExiting) == 0;

int exitWhileRefusing(const std::string& path)
{
    if (!exitWaitRegistered)
        return 3;
    std::thread([path] {
        if (fab::DynOpen(path) != nullptr)
            return;
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        static_cast<void>(fab::DynError());
        stage = 3;
    }).detach();
    while (stage.load() == 0)
        std::this_thread::yield();
    std::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "open") == 0)
        return openAndSay(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "exit-while-refusing") == 0)
        return exitWhileRefusing(argv[2]);
    return 2;
}
