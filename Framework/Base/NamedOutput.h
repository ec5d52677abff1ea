#pragma once

// Opening a file the user named for an output that writes it from the start, as the
// shell's `>` does, with two rules the shell does not need:
// - A FIFO without a reader does not hold the run: the stream opens at once, and its first
//   write waits for a reader (saying so once through the owner's `waiting`), until one
//   opens the FIFO or the run is asked to end from outside (endOfRunAsked), when the
//   write fails as a pipe without a reader does ("Broken pipe").
// - A regular file is written by one output at a time: a second output naming it (by
//   another name or link too) is refused, naming the output that holds it, before the
//   file is truncated. The hold ends when the stream is closed.
// The rules hold for every library of the process (the trace plug-in's own copy of this
// code included): their state is one process singleton.

#include <cstdio>
#include <functional>
#include <string>

namespace fab {

struct OutputStream
{
    // Null when the file could not be opened.
    FILE* stream = nullptr;
    // Why not, as the system says it ("Is a directory"), or the output that holds the file.
    std::string failure;
    // Refused because another output holds the file.
    bool held = false;
};

// `owner` names the output in another output's refusal ("TRACE.libKorrinTrace",
// "IoT_Halvane_2400.se.uart0"); `waiting` is called, at most once, when a write begins
// to wait for a FIFO's reader.
OutputStream openOutputStream(const std::string& name, const std::string& owner, std::function<void()> waiting);

// A descriptor that writes to the FIFO `name` once a reader has it open. Until then it
// waits, calling `waiting` once as the wait begins; a run asked to end gives the wait up:
// -1 with errno EPIPE. -1 with errno set for any other failure.
int openFifoForWriting(const std::string& name, const std::function<void()>& waiting);

// The run is asked to end (a signal, a time limit): from now on a write that waits for a
// FIFO's reader fails at once. For the signal thread and the limit watcher.
void askEndOfRun();
bool endOfRunAsked();

// An output of the run (a UART's file, a trace), registered while it lives with the flush
// that writes what it holds to its file; flushRunOutputs() calls every one, and then
// flushes the standard streams, so that what the run wrote before a point (the switch to
// a new checkpoint) is in the files by then. An output is registered, written and
// flushed on the simulation thread. Shared by every library of the process.
class RunOutput
{
public:
    using Flush = void (*)(void* owner);
    RunOutput(Flush flush, void* owner);
    ~RunOutput();
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;

private:
    friend void flushRunOutputs();
    Flush flush_;
    void* owner_;
    RunOutput* previous_ = nullptr;
    RunOutput* next_ = nullptr;
};

void flushRunOutputs();

}  // namespace fab
