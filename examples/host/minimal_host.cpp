// A host program of the model library, as small as one can be: it opens the library,
// hands it the platform's command line, instantiates the platform, runs it to its end and
// exits with the run's status.
//
//   minimal_host LIBRARY [PLATFORM OPTION]...
//
// LIBRARY is the path of libhalvane_model.so; the options are the launcher's (-a, -C,
// --stat, ...). docs/Hosting.md builds and runs it.

#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "Framework/Debug/VESKSimulation.h"
#include "Framework/Runtime/zav_command_line_if.h"

namespace {

// The platform built and waiting for its host, or null with the reason on standard error.
vadedi::VESKBroker* createBroker(void* library)
{
    using CreateBroker = vadedi::VESKBroker* (*)();
    auto create = reinterpret_cast<CreateBroker>(dlsym(library, "CreateVESKBroker"));
    if (!create) {
        std::fprintf(stderr, "minimal_host: %s\n", dlerror());
        return nullptr;
    }
    // Null when this process ran a platform before: the library says so itself.
    return create();
}

// Starts the simulation with the platform's defaults: the command line already set every
// parameter the user gave.
vadedi::VESKSimulation* instantiate(vadedi::VESKBroker* broker)
{
    vadedi::VESKSimulationFactory* factory = nullptr;
    uint32_t count = 0;
    if (broker->GetSimulationFactories(0, 1, &factory, &count) != vadedi::VESK_STATUS_OK || count != 1)
        return nullptr;
    vadedi::VESKParameterValue_t noValues{};
    noValues.parameterID = vadedi::VESK_PARAMETER_LIST_END;
    return factory->Instantiate(&noValues, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY [PLATFORM OPTION]...\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "minimal_host: %s\n", dlerror());
        return 1;
    }
    vadedi::VESKBroker* broker = createBroker(library);
    if (!broker)
        return 1;
    auto* commandLine = static_cast<zav::CommandLineInterface*>(
        broker->ObtainInterface(zav::CommandLineInterface::IFNAME(), zav::CommandLineInterface::IFREVISION(), nullptr));
    if (!commandLine) {
        std::fputs("minimal_host: the library takes no command line\n", stderr);
        broker->Release();
        return 1;
    }
    // The host's stdio stays its own: a line it wants before the platform's goes out once
    // it flushes it.
    std::printf("minimal_host: running the platform of %s\n", argv[1]);
    std::fflush(stdout);
    // The platform's options as the library reads a command line: the program's name
    // first. --help, a listing or a bad option end the process here.
    std::vector<char*> options{argv[0]};
    options.insert(options.end(), argv + 2, argv + argc);
    commandLine->configure(int(options.size()), options.data(), nullptr);

    vadedi::VESKSimulation* simulation = instantiate(broker);
    if (simulation)
        commandLine->waitForEnd();
    // Ends the simulation if it still runs and joins the library's simulation thread.
    broker->Release();
    // A run that a signal stopped ends the process by that signal here.
    const int status = simulation ? commandLine->exitStatus() : 1;
    std::printf("minimal_host: the platform ended with status %d\n", status);
    return status;
}
