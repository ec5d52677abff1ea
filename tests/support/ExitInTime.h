#pragma once

// Death tests whose child must end in time. The child arms an alarm before the
// statement, so a process that hangs on its way out (say on a lock that one of its
// end-of-program handlers waits for) is killed by SIGALRM and fails the test's exit
// check, instead of stalling the whole run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/MainStack.h"

namespace halvane_test {

// An exit path takes milliseconds, but a child of a large test process under the leak
// checker, on a machine running the whole suite in parallel, has taken over 2 s.
constexpr unsigned EXIT_TIME_LIMIT_SECONDS = 10;
// A fresh process's case itself may run a simulation against real peers for seconds,
// three times as long on a loaded machine: the bound only ends one that hangs.
constexpr unsigned FRESH_PROCESS_TIME_LIMIT_SECONDS = 120;

// A death-test pattern that matches a standard error of exactly `text`, so that
// nothing else, such as a sanitizer's report, came out on the way.
inline std::string exactly(const std::string& text)
{
    std::string pattern = "^";
    for (const char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// Ends a death test's child with its case's failures on standard error, where the test
// shows them, and with status 1 when there were any. The exit leaves the test framework's
// frames behind, whose objects the leak check finds on the stack (after a kernel run too).
[[noreturn]] inline void exitWithTheCaseResult()
{
    restoreMainStackBounds();
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.summary());
    }
    std::exit(result->Failed() ? 1 : 0);
}

template <typename Statements>
[[noreturn]] void exitAfter(Statements statements)
{
    statements();
    ::alarm(EXIT_TIME_LIMIT_SECONDS);
    exitWithTheCaseResult();
}

}  // namespace halvane_test

#define EXPECT_EXIT_IN_TIME(statement, predicate, pattern)                    \
    EXPECT_EXIT(                                                              \
        {                                                                     \
            ::alarm(::halvane_test::EXIT_TIME_LIMIT_SECONDS);                 \
            statement;                                                        \
        },                                                                    \
        predicate, pattern)

// Runs the statements in a process started afresh from the test program, which holds
// nothing earlier cases left, and fails with that process's failures: for the cases of
// what a process sets up once (a setting read at first use, a process-wide record).
#define IN_A_FRESH_PROCESS(...)                                                          \
    do {                                                                                 \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                  \
        EXPECT_EXIT(                                                                     \
            {                                                                            \
                ::alarm(::halvane_test::FRESH_PROCESS_TIME_LIMIT_SECONDS);               \
                ::halvane_test::exitAfter([&] { __VA_ARGS__ });                          \
            },                                                                           \
            ::testing::ExitedWithCode(0), "");                                           \
    } while (false)
