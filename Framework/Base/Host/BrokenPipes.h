#pragma once

// SIGPIPE, which a write into a pipe or FIFO whose reader is gone raises. The library
// ignores it where the host left it at its default action, so that a reader that goes away
// (`| head`, a FIFO's reader that leaves) fails that one output's write, told by its own
// rule, rather than ending the process; a host that ignores or handles it itself keeps its
// choice. A run that only lists (ListingFile.h) ends by it after all, as any program that
// writes into a pipe ends once its reader goes.

namespace fab {

// SIGPIPE ignored from here on where it has its default action now: at the runtime's start,
// before any output opens.
void ignoreBrokenPipes();

// Whether SIGPIPE is ignored because ignoreBrokenPipes() ignored it, not by the host's
// choice (ignored by it, or a handler of its own set since).
bool brokenPipesIgnoredForTheHost();

// The process ended by SIGPIPE at its default action, from any thread, as a write into a
// pipe whose reader went away ends a program: for where brokenPipesIgnoredForTheHost().
[[noreturn]] void endByBrokenPipe();

}  // namespace fab
