#pragma once

// Whether the run was asked to end from outside (a signal, a time limit). Writers that
// could wait on a reader for as long as it likes (a FIFO nobody opened) stop waiting once
// it is. One flag for every library of the process: the trace plug-in's copy of this code
// shares it through a process singleton.

namespace fab {

// From now on a write that waits for a FIFO's reader fails at once. For the signal thread
// and the limit watcher.
void askEndOfRun();
bool endOfRunAsked();

}  // namespace fab
