#pragma once

// Lines that an output holds in memory of its own, outside its stream (the trace's
// blocks): as the process ends by a signal, they are written into their streams before
// every stream is flushed, on the thread that the end waits for a bounded time. A library
// registers one writer for all of its outputs while it is loaded. Shared by every library
// of the process.

namespace fab {

// Writes what the library's outputs hold into their streams, from any thread.
using HeldLinesWriter = void (*)();

// False when the process has no room for another library's writer. A library adds its
// writer from a function-local static object made after its first use of this file, and
// removes it as that object goes: before this file's own objects of the library go.
bool addHeldLinesWriter(HeldLinesWriter writer);
void removeHeldLinesWriter(HeldLinesWriter writer);
// Calls every writer registered.
void writeHeldLines();

}  // namespace fab
