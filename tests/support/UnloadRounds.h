#pragma once

// A library loaded, used and unloaded round after round in one process started afresh,
// with a leak check after the first round and the last: what the library's copy of the
// code made on the way must go with it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/ExitInTime.h"

// A leak check now, the process going on: not 0 when it found (and reported) a leak.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace halvane_test {

// A round's status where the loader kept the library loaded, which then tests nothing.
constexpr int LibraryKept = 77;

// Runs `round` (which loads, uses and unloads, and gives 0, LibraryKept or a status of its
// own failure) `rounds` times in a process started afresh, whose program holds the
// process's records of named objects: the library's copy only joins them. A forked child
// would find them published for its parent's pid, and make its own. The case skips where
// there is no leak checker or the loader keeps the library.
template <typename Round>
void expectUnloadRoundsLeaveNothing(int rounds, Round round)
{
    if (!__lsan_do_recoverable_leak_check)
        GTEST_SKIP() << "no leak checker in this build: what an unload leaves goes unseen";
    const auto roundsThenCheck = [&] {
        for (int done = 1; done <= rounds; ++done) {
            if (const int failed = round())
                std::exit(failed);
            if ((done == 1 || done == rounds) && __lsan_do_recoverable_leak_check() != 0) {
                std::fprintf(stderr, "left after round %d of %d\n", done, rounds);
                std::exit(5);
            }
        }
        std::exit(0);
    };
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int status = -1;
    EXPECT_EXIT_IN_TIME(roundsThenCheck(),
                        [&status](int ended) {
                            status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
                            return status == 0 || status == LibraryKept;
                        },
                        "");
    GTEST_FLAG_SET(death_test_style, style);
    if (status == LibraryKept)
        GTEST_SKIP() << "the loader keeps the library loaded: nothing is unloaded here";
}

}  // namespace halvane_test
