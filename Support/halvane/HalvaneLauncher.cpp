// halvane: the launcher, a host of the model library like any debugger. It opens the
// library, hands its command line to the library's front end through the broker, runs
// the simulation until it ends and exits with the status of the software that ended it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Framework/Base/Host/DynLib.h"
#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Process/OtherBuilds.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Process/ProcessSingletonHost.h"
#include "Framework/Runtime/zav_command_line_if.h"
#include "Support/halvane/ModelLibrary.h"

namespace {

// After the usage text's options, before the library's closing lines: what the program
// runs and where to start.
const char* const UsageTrailer =
    "\n"
    "Runs the IoT_Halvane_2400 virtual platform, a software model of the IoT system-on-chip\n"
    "and its prototyping board, until a limit is reached, the software on it stops the\n"
    "simulation or it is interrupted. Parameters have dotted names below the top component;\n"
    "--list-params shows every parameter with its value and description.\n"
    "\n"
    "Examples:\n"
    "  halvane --list-params\n"
    "  halvane -C board.xnvm_size=16 --list-params board\n"
    "  halvane --vesk-server   (debuggers attach over TCP on 127.0.0.1, ports 7000 to 7063)";

// The broker of the first model library found (see modelLibraryCandidates); a folder
// that holds no library is passed over, one that holds a library that fails is not.
vadedi::VESKBroker* openPlatform(std::string& failures)
{
    for (const std::string& candidate : halvane::modelLibraryCandidates()) {
        if (candidate.find('/') != std::string::npos && access(candidate.c_str(), F_OK) != 0)
            continue;
        // A model library of another build is refused as a plug-in is: before its code runs
        // where its file says its build, else as soon as it has loaded.
        std::string error;
        void* const library = fab::openLibraryOfThisBuild(candidate);
        vadedi::VESKBroker* broker = library ? halvane::brokerOfModel(library, error) : nullptr;
        if (library == nullptr)
            error = fab::DynError();
        if (error.empty())
            return broker;
        failures += error + "\n";
        if (candidate.find('/') != std::string::npos)
            break;
    }
    return nullptr;
}

// Ends the launcher at once, with the limit told, where no descriptor is to be had now: the
// model library's loader keeps no errno, so a descriptor is asked for here. Without one the
// end-of-program handlers could not reach the process's records either.
void endIfDescriptorsRanOut()
{
    const int spare = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (spare >= 0) {
        ::close(spare);
        return;
    }
    if (fab::descriptorsRanOut(errno))
        ProcessSingleton::Host::endWithError(fab::descriptorLimitCause(errno));
}

// A write past the file-size limit (ulimit -f) fails with EFBIG, which the run tells with
// the limit named, rather than ending the launcher by SIGXFSZ with nothing said and a file
// cut short. A disposition the launcher was started with other than the default (ignored
// already) is kept. The terminal programs the platform starts get the default back.
void failWritesPastTheFileSizeLimit()
{
    struct sigaction current{};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_DFL)
        ::signal(SIGXFSZ, SIG_IGN);
}

// Whether the command line asks for quiet. SystemC prints its banner as the model library
// starts its simulation thread, before the library has read the command line.
bool quietAsked(int argc, char* argv[])
{
    for (int index = 1; index < argc && std::strcmp(argv[index], "--") != 0; ++index)
        if (std::strcmp(argv[index], "-q") == 0 || std::strcmp(argv[index], "--quiet") == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    failWritesPastTheFileSizeLimit();
    // Before the launcher opens anything: a name such as /dev/fd/N writes only through a
    // descriptor it was started with. A standard one closed at the start is on /dev/null
    // by now, opened as the record loaded (fab::openClosedStandardDescriptors).
    ProcessSingleton::leaveRegistryFailuresUnsaid();
    fab::stateCallerDescriptors(fab::openDescriptors());
    if (quietAsked(argc, argv))
        fab::set_env_non_empty_value("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1");
    std::string failures;
    vadedi::VESKBroker* broker = openPlatform(failures);
    if (!broker) {
        std::fprintf(stderr, "halvane: the model library %s cannot be started\n%s", "libhalvane_model.so",
                     failures.c_str());
        endIfDescriptorsRanOut();
        return 1;
    }
    auto* commandLine = static_cast<zav::CommandLineInterface*>(
        broker->ObtainInterface(zav::CommandLineInterface::IFNAME(), zav::CommandLineInterface::IFREVISION(), nullptr));
    if (!commandLine) {
        std::fputs("halvane: the model library takes no command line\n", stderr);
        broker->Release();
        return 1;
    }
    commandLine->configure(argc, argv, UsageTrailer);
    vadedi::VESKSimulation* simulation = halvane::instantiatePlatform(broker);
    if (simulation)
        commandLine->waitForEnd();
    broker->Release();
    return simulation ? commandLine->exitStatus() : 1;
}
