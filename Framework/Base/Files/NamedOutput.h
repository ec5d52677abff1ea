#pragma once

// Opening a file the user named for an output that writes it from the start, as the
// shell's `>` does, with two rules the shell does not need:
// - A FIFO without a reader does not hold the run: the stream opens at once, and its first
//   write waits for a reader (saying so once through the owner's `waiting`), until one
//   opens the FIFO or the run is asked to end from outside (endOfRunAsked), when the
//   write fails as a pipe without a reader does ("Broken pipe").
// - A name for a descriptor (/dev/stdout, /dev/fd/N) writes through that descriptor where
//   it stands, when the caller gave it open for writing (fab::duplicateCallerDescriptor),
//   and is refused with "Bad file descriptor" otherwise.
// - A regular file is written by one output at a time: a second output naming it (by
//   another name, a hard or symbolic link, a descriptor's name too) is refused, naming
//   the output that holds it, before the file is truncated. The hold ends when the
//   stream is closed. Outputs claim their file before the run starts (OutputClaim),
//   those that write it only at the end too. The standard output and error are shared
//   by any outputs.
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

// A claim on the file an output writes, made before it opens the file (or writes it only
// at the end) and held until release(): opening and truncating nothing, it refuses every
// other output's stream or claim on the same file as a stream's hold does, while the
// owner's own stream on the file is let through. A name not yet taken is claimed by the
// name it will have.
class OutputClaim
{
public:
    OutputClaim() = default;
    ~OutputClaim() { release(); }
    OutputClaim(const OutputClaim&) = delete;
    OutputClaim& operator=(const OutputClaim&) = delete;

    // Claims the file `name` names for `owner`, giving up the claim held before. Empty
    // when claimed, or when it is no file one output holds (a FIFO, a device, the standard
    // output); otherwise why not, naming the output that holds the file ("the file is
    // written by IoT_Halvane_2400.se.uart0 too"), or "Bad file descriptor" for a name of a
    // descriptor the caller did not give (fab::duplicateCallerDescriptor).
    std::string claim(const std::string& name, const std::string& owner);
    void release();

private:
    void* hold_ = nullptr;
};

// OutputClaim::claim for the rest of the process.
std::string claimOutputFile(const std::string& name, const std::string& owner);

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
