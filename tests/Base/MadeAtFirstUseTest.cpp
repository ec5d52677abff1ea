// What a library's copy of the base code made at first use goes as the library unloads: a
// host that loads and unloads plug-ins round after round keeps nothing of them. The copy
// here makes the end-of-run flag's handle, as a plug-in's trace does when it waits at the
// run's end.

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/ExitInTime.h"
#include "support/TestPaths.h"
#include "tests/Base/singleton_fixtures/FixtureLibrary.h"

// A leak check now, the process going on: not 0 when it found (and reported) a leak.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

// The child's status where the loader kept a copy loaded, which then tests nothing.
constexpr int LibraryKept = 77;

TEST(MadeAtFirstUse, ACopyUnloadedRoundAfterRoundLeavesNothing)
{
    if (!__lsan_do_recoverable_leak_check)
        GTEST_SKIP() << "no leak checker in this build: what an unload leaves goes unseen";
    constexpr int Rounds = 8;
    const auto roundsThenCheck = [] {
        for (int round = 1; round <= Rounds; ++round) {
            {
                const FixtureCopy copy(halvane_test::buildPath("SINGLETON_FIXTURE_A"));
                void* const library = ::dlopen(copy.path().c_str(), RTLD_NOW | RTLD_LOCAL);
                auto* const asked = library ? reinterpret_cast<bool (*)()>(::dlsym(library, "fixtureEndOfRunAsked"))
                                            : nullptr;
                if (!asked || asked())
                    std::exit(3);
                ::dlclose(library);
                if (::dlopen(copy.path().c_str(), RTLD_NOW | RTLD_NOLOAD))
                    std::exit(LibraryKept);
            }
            if ((round == 1 || round == Rounds) && __lsan_do_recoverable_leak_check() != 0) {
                std::fprintf(stderr, "left after round %d of %d\n", round, Rounds);
                std::exit(5);
            }
        }
        std::exit(0);
    };
    // In a process started afresh, whose program holds the process's records of named
    // objects: the copy only joins them. A forked child would find them published for its
    // parent's pid, and make its own.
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
        GTEST_SKIP() << "the loader keeps the copy loaded: nothing is unloaded here";
}

}  // namespace
