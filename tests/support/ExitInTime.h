#pragma once

// Death tests whose child must end in time. The child arms an alarm before the
// statement, so a process that hangs on its way out (say on a lock that one of its
// end-of-program handlers waits for) is killed by SIGALRM and fails the test's exit
// check, instead of stalling the whole run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace halvane_test {

// An exit path takes milliseconds, but a child of a large test process under the leak
// checker, on a machine running the whole suite in parallel, has taken over 2 s.
constexpr unsigned EXIT_TIME_LIMIT_SECONDS = 10;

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

}  // namespace halvane_test

#define EXPECT_EXIT_IN_TIME(statement, predicate, pattern)                    \
    EXPECT_EXIT(                                                              \
        {                                                                     \
            ::alarm(::halvane_test::EXIT_TIME_LIMIT_SECONDS);                 \
            statement;                                                        \
        },                                                                    \
        predicate, pattern)
