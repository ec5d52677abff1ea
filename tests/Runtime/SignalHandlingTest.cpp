// The signals that end a run in order: SIGINT, SIGTERM and SIGHUP reach the handler, each
// blocking the others while it runs, and one that the process was started to ignore
// (nohup, `trap '' INT`) stays ignored; and a child forked after them ends by each as it
// would without them. Each case installs the handlers in a process of its own.

#include "Framework/Runtime/zav_signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Exits with 0 when `signal` goes to the handler with the other two blocked meanwhile, 2
// when it is ignored, 1 otherwise.
[[noreturn]] void exitWithDisposition(int signal)
{
    struct sigaction current{};
    if (sigaction(signal, nullptr, &current) != 0)
        std::_Exit(1);
    if (current.sa_handler == SIG_IGN)
        std::_Exit(2);
    const bool masked = sigismember(&current.sa_mask, SIGINT) == 1 && sigismember(&current.sa_mask, SIGTERM) == 1 &&
                        sigismember(&current.sa_mask, SIGHUP) == 1;
    std::_Exit(current.sa_handler == zav::sighandler_function && masked ? 0 : 1);
}

TEST(SignalHandlingDeathTest, TheOrderlySignalsReachTheHandlerAndAnIgnoredOneStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        int signal;
        bool ignoredBefore;
        int disposition;  // exitWithDisposition's status
    } cases[] = {
        {SIGINT, false, 0}, {SIGTERM, false, 0}, {SIGHUP, false, 0},
        {SIGINT, true, 2},  {SIGTERM, true, 2},  {SIGHUP, true, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                if (c.ignoredBefore)
                    ::signal(c.signal, SIG_IGN);
                zav::install_signal_handlers();
                exitWithDisposition(c.signal);
            },
            ::testing::ExitedWithCode(c.disposition), "")
            << "signal " << c.signal << (c.ignoredBefore ? ", ignored before" : "");
    }
}

// A child forked after the handlers were installed has no signal thread of theirs to end a
// run: each orderly signal ends it as the default would. Exits with 0 when the child of
// the case's process was killed by `signal`.
TEST(SignalHandlingDeathTest, AForkedChildEndsByEachSignalAsItWouldWithoutTheHandlers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                zav::install_signal_handlers();
                const pid_t child = ::fork();
                if (child == 0) {
                    ::raise(signal);
                    std::_Exit(1);
                }
                int status = 0;
                const bool killed = child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
                                    WTERMSIG(status) == signal;
                std::_Exit(killed ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "signal " << signal;
    }
}

}  // namespace
