#pragma once

// The simulation engine is made once per process and cannot be made again once it has
// been destroyed; the cases make it each their way and change it as they go. A case that
// makes it claims its process: where an earlier case did, it skips with OwnProcessSkip and
// the tests' main runs it again, alone in a process of its own.

#include <gtest/gtest.h>

#include "support/OwnProcess.h"

namespace engine_test {

// True for the first case of the process that asks.
inline bool claimTheEngine()
{
    static bool claimed = false;
    const bool first = !claimed;
    claimed = true;
    return first;
}

}  // namespace engine_test

#define HALVANE_NEEDS_FRESH_ENGINE()      \
    if (!engine_test::claimTheEngine()) \
    GTEST_SKIP() << halvane_test::OwnProcessSkip << ": an earlier case made the engine"
