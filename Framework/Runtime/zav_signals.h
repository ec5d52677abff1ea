#pragma once

// The run's signals: SIGINT, SIGTERM and SIGHUP end a run in order, its save made.
//
// The handler only records the signal and wakes the thread "KV Signal". That thread says
// the lines and asks the engine to shut down. The first signal asks for the end. A second
// SIGINT or SIGTERM during the shut-down ends the process by that signal at once. A SIGHUP
// is never that second ask. Neither is the first signal again within fab::OneAskWindow:
// one sender often sends it twice (`timeout`, a runner's `kill $pid; kill -- -$pgid`).

#include <atomic>

namespace zav {

// The signal that asked the run to end; 0 while none did. Set by the handler.
extern std::atomic<int> sigonexit;

// The handler of SIGINT, SIGTERM and SIGHUP. Safe in a signal handler: it only stores
// lock-free atomics and posts the signal thread's semaphore. In a child a fork made, the
// signal ends the child as it would without the library.
void sighandler_function(int signal);
// Runs once the run has ended: by the launcher as its run ends, by exitStatus(), and at
// the exit of every host that installed the handlers. A run that no signal ended says
// where its save was made and returns. A run that a signal ended says what became of its
// save and ends the process by that signal. A failed run (a save, a dump or an image that
// did not load) returns instead, so that it ends with status 1.
void proper_signal_handling();
// Starts the thread "KV Signal", installs sighandler_function for SIGINT, SIGTERM and
// SIGHUP, and registers proper_signal_handling for the exit. A signal the process was
// started to ignore stays ignored (a hang-up under nohup). Once per process.
void install_signal_handlers();

}  // namespace zav
