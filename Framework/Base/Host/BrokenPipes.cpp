/*
 * Switches SIGPIPE from its default action to ignored, records that in one process-wide flag, and
 * can later restore the default and end the process by the signal.
 */
#include "Framework/Base/Host/BrokenPipes.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>

namespace fab {

namespace {

std::atomic<bool> ignoredHere{false};

}  // namespace

void ignoreBrokenPipes()
{
    struct sigaction current{};
    // sa_handler is meaningful only without SA_SIGINFO, so that flag is tested first.
    if (::sigaction(SIGPIPE, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
        current.sa_handler != SIG_DFL)
        return;
    ::signal(SIGPIPE, SIG_IGN);
    ignoredHere = true;
}

bool brokenPipesIgnoredForTheHost()
{
    struct sigaction current{};
    return ignoredHere && ::sigaction(SIGPIPE, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

void endByBrokenPipe()
{
    ::signal(SIGPIPE, SIG_DFL);
    // raise() delivers it to this thread, which may be one that blocks it (a host's).
    sigset_t pipe;
    ::sigemptyset(&pipe);
    ::sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    ::raise(SIGPIPE);
    // Reached only if the signal did not end the process.
    std::_Exit(128 + SIGPIPE);
}

}  // namespace fab
