// Started by the library-search tests, with the LD_LIBRARY_PATH of the case, which the loader
// reads only as a process starts.
//   open NAME: opens NAME through DynOpen and prints "loaded", or "refused: " and DynError's
//   text, on standard output.
//   exit-while-refusing PATH: a second thread has DynOpen refuse PATH (a FIFO) and reads the
//   refusal, again and again, while the first ends the process by exit once the second has
//   been refused a few times; status 0 unless the exit breaks what the second uses.
#include "Framework/Base/Host/DynLib.h"

#include <atomic>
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

int exitWhileRefusing(const std::string& path)
{
    std::atomic<unsigned> refused{0};
    std::thread([&] {
        for (;;) {
            if (fab::DynOpen(path) == nullptr && !fab::DynError().empty())
                ++refused;
        }
    }).detach();
    while (refused.load() < 100)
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
