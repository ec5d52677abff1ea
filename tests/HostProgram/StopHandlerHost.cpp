// A host of the model library with a SIGTTOU handler of its own, as a program that
// redraws when its terminal output is stopped may have: it runs the platform on the
// launcher's words, as the launcher does, and says after the release what SIGTTOU does.
//
//   halvane_stop_handler_host <model library> <launcher words>...
//
// The handler takes the signal without restarting the call it interrupted; its first call
// writes "SIGTTOU\n" on descriptor 3 where that is open. After the release, standard error
// says "SIGTTOU after the release: own handler" ("ignored", "default").
//
// Exit status: the software's, as the launcher's; 1 where the library did not start.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Framework/Runtime/zav_command_line_if.h"
#include "Support/halvane/ModelLibrary.h"

namespace {

volatile sig_atomic_t stopsTaken = 0;

void onStop(int)
{
    if (stopsTaken++ == 0)
        (void)!::write(3, "SIGTTOU\n", 8);
}

const char* stopDisposition()
{
    struct sigaction now{};
    ::sigaction(SIGTTOU, nullptr, &now);
    return now.sa_handler == onStop ? "own handler" : now.sa_handler == SIG_IGN ? "ignored" : "default";
}

vadedi::VESKSimulation* instantiate(vadedi::VESKBroker* broker)
{
    vadedi::VESKSimulationFactory* factory = nullptr;
    uint32_t count = 0;
    if (broker->GetSimulationFactories(0, 1, &factory, &count) != vadedi::VESK_STATUS_OK || count != 1)
        return nullptr;
    vadedi::VESKParameterValue_t defaults{};
    defaults.parameterID = vadedi::VESK_PARAMETER_LIST_END;
    return factory->Instantiate(&defaults, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fputs("usage: halvane_stop_handler_host <model library> <launcher words>...\n", stderr);
        return 1;
    }
    struct sigaction own{};
    own.sa_handler = onStop;
    sigemptyset(&own.sa_mask);
    ::sigaction(SIGTTOU, &own, nullptr);
    std::string error;
    vadedi::VESKBroker* broker = halvane::openModelBroker(argv[1], error);
    if (!broker) {
        std::fprintf(stderr, "halvane_stop_handler_host: %s\n", error.c_str());
        return 1;
    }
    auto* commandLine = static_cast<zav::CommandLineInterface*>(
        broker->ObtainInterface(zav::CommandLineInterface::IFNAME(), zav::CommandLineInterface::IFREVISION(), nullptr));
    vadedi::VESKSimulation* simulation = nullptr;
    if (commandLine) {
        // The words after the library, with the host's name first.
        argv[1] = argv[0];
        commandLine->configure(argc - 1, argv + 1, "");
        simulation = instantiate(broker);
        if (simulation)
            commandLine->waitForEnd();
    }
    const int status = simulation ? commandLine->exitStatus() : 1;
    broker->Release();
    std::fprintf(stderr, "SIGTTOU after the release: %s\n", stopDisposition());
    return status;
}
