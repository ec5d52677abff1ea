#pragma once

// The tests' hook on every ForkSafeMutex taken, in a test executable linked with
// halvane_fork_safe_mutex_probe (cmake/Halvane.cmake): the shipped libraries carry none.

#include <atomic>

namespace fab {

// While set, called on every thread that has just taken a ForkSafeMutex: a test holds the
// lock there, to fork meanwhile.
extern std::atomic<void (*)()> forkSafeMutexTaken;

}  // namespace fab
