#pragma once

// Whether the run was asked to end from outside (a signal, a time limit). Writers that
// could wait on a reader for as long as it likes (a FIFO nobody opened, a pipe whose reader
// takes nothing) stop waiting once it is: at once for a reader that never came, by one
// deadline shared by every output for one that takes nothing (ReaderWrites.h). One flag for
// every library of the process: the trace plug-in's copy of this code shares it through a
// process singleton.

#include <chrono>

namespace fab {

// How long after the ask an output may still wait for its reader, counted once for all
// of them: ten outputs do not add up to twenty seconds.
constexpr std::chrono::seconds EndOfRunGrace{2};

// From now on a write that waits for a FIFO's reader fails at once, and one that waits for
// a reader to take its bytes gives up by endOfRunDeadline(). For the signal thread and the
// limit watcher; the first ask sets the deadline.
void askEndOfRun();
// The ask alone, the flag and the deadline, as a signal handler may make it (lock-free
// stores only, once endOfRunAsked() has been called outside it); askEndOfRun() follows on
// a thread.
void noteEndOfRunAsked();
bool endOfRunAsked();
// EndOfRunGrace after the first ask; the steady clock's latest time while none came.
std::chrono::steady_clock::time_point endOfRunDeadline();

}  // namespace fab
