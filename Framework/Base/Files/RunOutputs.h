#pragma once

// The run's outputs (a UART's file, a trace), each registered while it lives with the
// flush that writes what it holds to its file; flushRunOutputs() calls every one, and then
// flushes the standard streams, so that what the run wrote before a point (the switch to
// a new checkpoint) is in the files by then; a pipe, FIFO or terminal, never resumed from,
// is not waited for (fab::SaveFlush). An output is registered, written and flushed
// on the simulation thread. Shared by every library of the process.

namespace fab {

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
