#pragma once

// The one thread of the process that writes what waits for the pause (StandardStreams.h): a
// held line start (a prompt) and a gathered block, each a pause after its first byte. Every
// copy of the writer code (the model library, the trace plug-in) may be the one that starts
// it: the thread runs that copy's code, so that copy ends and joins it as it is unloaded,
// the line starts held then shown first. Another copy starts it anew at its next held line
// start; the unload of a copy that did not start it changes nothing. A fork child has no
// such thread: it starts one of its own when it holds a line start.

#include <chrono>

namespace fab {

// Writes, under the writer's lock, the line starts and blocks held PauseBeforeShowing or
// longer (all of them where `all`), and gives when the next is due: time_point::max()
// where none is.
using ShowLineStarts = std::chrono::steady_clock::time_point (*)(bool all);

// Whether the thread runs: started now, running this copy's `show`, where none does. False
// where none can be made, and once this copy is being unloaded.
bool lineStartThreadRuns(ShowLineStarts show);

// Something is held that is due at `due` (a line start, a block): the thread looks again
// at when it is due, unless it wakes by then anyway.
void wakeLineStartThread(std::chrono::steady_clock::time_point due);

}  // namespace fab
