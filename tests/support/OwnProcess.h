#pragma once

// A case that needs the process to itself (the SystemC kernel runs once per process and
// never restarts) skips with this message when an earlier case of the process took what
// it needs; the tests' main then runs it again, alone in a process of its own.

namespace halvane_test {

constexpr const char* OwnProcessSkip = "needs a process of its own";

}  // namespace halvane_test
