// A host of the model library with a SIGTTOU handler of its own, as a program that
// redraws when its terminal output is stopped may have: it runs the platform on the
// launcher's words, as the launcher does, and says after the release what SIGTTOU does.
//
//   halvane_stop_handler_host <restart|interrupt> <model library> <launcher words>...
//
// The handler, which does nothing, restarts the call it interrupted (as signal(3) sets one)
// or does not, which makes that call fail with EINTR. After the release, standard error
// says "SIGTTOU after the release: own handler" ("ignored", "default").
//
// Exit status: the software's, as the launcher's; 1 where the library did not start.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Framework/Runtime/zav_command_line_if.h"
#include "Support/halvane/ModelLibrary.h"

namespace {

void onStop(int) {}

const char* stopDisposition()
{
    struct sigaction now{};
    ::sigaction(SIGTTOU, nullptr, &now);
    return now.sa_handler == onStop ? "own handler" : now.sa_handler == SIG_IGN ? "ignored" : "default";
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool restarting = argc >= 3 && std::strcmp(argv[1], "restart") == 0;
    if (argc < 3 || (!restarting && std::strcmp(argv[1], "interrupt") != 0)) {
        std::fputs("usage: halvane_stop_handler_host <restart|interrupt> <model library> <launcher words>...\n", stderr);
        return 1;
    }
    struct sigaction own{};
    own.sa_handler = onStop;
    sigemptyset(&own.sa_mask);
    own.sa_flags = restarting ? SA_RESTART : 0;
    ::sigaction(SIGTTOU, &own, nullptr);
    std::string error;
    vadedi::VESKBroker* broker = halvane::openModelBroker(argv[2], error);
    if (!broker) {
        std::fprintf(stderr, "halvane_stop_handler_host: %s\n", error.c_str());
        return 1;
    }
    auto* commandLine = static_cast<zav::CommandLineInterface*>(
        broker->ObtainInterface(zav::CommandLineInterface::IFNAME(), zav::CommandLineInterface::IFREVISION(), nullptr));
    vadedi::VESKSimulation* simulation = nullptr;
    if (commandLine) {
        // The words after the library, with the host's name first.
        argv[2] = argv[0];
        commandLine->configure(argc - 2, argv + 2, "");
        simulation = halvane::instantiatePlatform(broker);
        if (simulation)
            commandLine->waitForEnd();
    }
    const int status = simulation ? commandLine->exitStatus() : 1;
    broker->Release();
    std::fprintf(stderr, "SIGTTOU after the release: %s\n", stopDisposition());
    return status;
}
