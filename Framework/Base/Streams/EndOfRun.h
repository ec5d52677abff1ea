#pragma once

// Whether the run was asked to end from outside (a signal, a time limit). Writers that
// could wait on a reader for as long as it likes (a FIFO nobody opened, a pipe whose reader
// takes nothing) stop waiting once it is: at once for a reader that never came, by one
// deadline shared by every output for one that takes nothing (ReaderWrites.h). One flag for
// every library of the process: the trace plug-in's copy of this code shares it through a
// process singleton. Every wait after the ask counts to that one deadline, on the steady
// clock: waits in a row add nothing, and a step of the wall clock changes nothing.

#include <chrono>
#include <functional>

namespace fab {

// How long after the ask an output may still wait for its reader, counted once for all
// of them: ten outputs do not add up to twenty seconds.
constexpr std::chrono::seconds EndOfRunGrace{2};
// Signals that come within this of the first ask to end, the same one again, are that ask
// (one sender's pair: to the process, then its group), not the user's second.
constexpr std::chrono::milliseconds OneAskWindow{250};
// How much past the deadline the end's own last steps may take, all of them together:
// writes that wait for no reader (what stdio holds for a regular file, the lines saying
// what the end gave up) and the removal of the files it gives up. A step the kernel holds
// longer (a file system that does not answer) is left behind.
constexpr std::chrono::milliseconds EndOfRunLastSteps{250};

// From now on a write that waits for a FIFO's reader fails at once, and one that waits for
// a reader to take its bytes gives up by endOfRunDeadline(), and SIGTTOU is ignored (a
// background write to the terminal goes through). For a signal's handler and the limit
// watcher; the first ask sets the deadline. Lock-free stores, sigaction(2) and a write(2)
// that wakes the waits only, so that a handler may ask, once endOfRunAsked() has been
// called outside it.
void askEndOfRun();
// The ask, with the deadline brought to now: every output still waiting for its reader
// gives up at once. For a second signal, which ends the process; safe in a handler, as
// askEndOfRun().
void endRunNow();
bool endOfRunAsked();

// From the ask on, a background write to the terminal under `stty tostop` goes through
// rather than stopping the process: the run's last lines get out and a `kill %1` (SIGTERM,
// then SIGCONT) ends it. The first call keeps the disposition of SIGTTOU it replaces. Safe
// in a signal's handler.
void letBackgroundWritesThrough();
// The run is released: SIGTTOU has again the disposition the ask found (a host's handler,
// or the default that a child the host starts inherits); a later call of
// letBackgroundWritesThrough() ignores it anew.
void restoreBackgroundWriteStops();
// Whether endRunNow() was called: the process ends at once.
bool runEndsNow();
// EndOfRunGrace after the first ask, or when endRunNow() was called if that came first;
// the steady clock's latest time while no ask came.
std::chrono::steady_clock::time_point endOfRunDeadline();

// Waits until `fd` has bytes to read (or its writer is gone), for as long as no end was
// asked; from the ask on, which wakes the wait, only until endOfRunDeadline(). True when
// `fd` became readable: what a wait for another thread's or process's word uses, so that
// it neither spins nor outlasts the end.
bool readableByEndOfRun(int fd);

// Until when the end's last steps may go on, however many there are and whenever they
// begin: EndOfRunLastSteps past the one deadline, never later for a late start; the steady
// clock's latest time while no end was asked.
std::chrono::steady_clock::time_point lastStepsDeadline();

// The end's last steps, `work`, on a thread of its own (here, where none can be made),
// waited for until lastStepsDeadline(). True when they were done.
bool doneByEndOfRun(std::function<void()> work);

}  // namespace fab
