// A host that loads model libraries one after another in one process, as a debugger that
// opens a model again, or opens a second model, does:
//
//   halvane_repeated_load_host [--hold] <model library>...
//
// Each library in turn is opened and asked for its broker; a broker obtained is
// instantiated. Without --hold, its simulation and broker are released and the library is
// closed before the next one is opened; with --hold, every broker obtained is held until
// the last library has answered, and released then.
//
// Prints, for the n-th library: "broker n ok" or "broker n null" as soon as its entry
// returns, "instantiate n ok" or "instantiate n null", and "released n" once its broker is
// released.
//
// Exit status: 0 when every library opened and every broker obtained was instantiated (a
// null broker is an answer, not a failure), 3 when an instantiation failed, 1 for a bad
// command line or a library that cannot be opened.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Framework/Debug/VESKSimulation.h"
#include "Support/halvane/ModelLibrary.h"

namespace {

struct LoadedPlatform
{
    int number;
    void* library;
    vadedi::VESKBroker* broker;
    vadedi::VESKSimulation* simulation;
};

void say(const char* format, int number, const char* answer = "")
{
    std::printf(format, number, answer);
    std::fflush(stdout);
}

void release(LoadedPlatform& platform)
{
    if (platform.simulation)
        platform.simulation->Release(true);
    platform.broker->Release();
    say("released %d\n", platform.number);
}

}  // namespace

int main(int argc, char* argv[])
{
    int first = 1;
    const bool hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
    if (hold)
        ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--hold] <model library>...\n", argv[0]);
        return 1;
    }
    int status = 0;
    std::vector<LoadedPlatform> held;
    for (int index = first; index < argc; ++index) {
        const int number = index - first + 1;
        void* library = dlopen(argv[index], RTLD_NOW | RTLD_LOCAL);
        auto create = library ? reinterpret_cast<vadedi::VESKBroker* (*)()>(dlsym(library, "CreateVESKBroker"))
                              : nullptr;
        if (!create) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        LoadedPlatform platform{number, library, create(), nullptr};
        say("broker %d %s\n", number, platform.broker ? "ok" : "null");
        if (platform.broker) {
            platform.simulation = halvane::instantiatePlatform(platform.broker);
            say("instantiate %d %s\n", number, platform.simulation ? "ok" : "null");
            if (!platform.simulation)
                status = 3;
        }
        if (hold && platform.broker) {
            held.push_back(platform);
            continue;
        }
        if (platform.broker)
            release(platform);
        dlclose(library);
    }
    for (LoadedPlatform& platform : held) {
        release(platform);
        dlclose(platform.library);
    }
    return status;
}
