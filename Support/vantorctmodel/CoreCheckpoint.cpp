// A core's checkpoint record: the architectural registers, the run state (running, in
// wfi, stopped or held in reset, with an exit code or the reason of a stop), the reset
// address, the instruction and cycle counts, the levels of its reset and interrupt lines,
// a breakpoint just reported (passed over once on resuming), the instructions left of
// a single step, and the simulated time its instructions have reached, ahead of the
// engine's by what it ran of its quantum: the resumed core lets that pass first, so that
// it goes on at the time the saved one would have (a record without it goes on at once).
// What the debugger and the scheduler set (breakpoints, quantum sizes) is theirs to set
// again; host-memory windows are asked for afresh.

#include "Support/vantorctmodel/Core.h"

#include <string>
#include <vector>

#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Support/vantorctmodel/ModelCheckpoint.h"

namespace vantorct {

namespace {

using SerializationException = fab::JSONValue::SerializationException;

}  // namespace

// Everything a restore applies, read in full and checked before the core changes.
struct Core::Record
{
    ArchState arch{};
    uint64_t vectorBase = 0;
    uint64_t resetTarget = 0;
    uint64_t instructions = 0;
    double cycles = 0;
    uint32_t run = Running;
    bool exited = false;
    int32_t exitValue = 0;
    std::string haltText;
    std::vector<bool> resetLines;
    std::vector<bool> interruptLines;
    uint64_t resumeFrom = UINT64_MAX;
    uint64_t stepsLeft = 0;
    uint64_t timeReached = 0;
};

void Core::serializeState(cp::SerializationInterface* s)
{
    Record record;
    if (s->serializing())
        record = Record{state,     vectorBase, resetTarget, instructions,   cycles,     run,       exited,
                        exitValue, haltText,   resetLines,  interruptLines, resumeFrom, stepsLeft, timeReached()};
    s->start_object("registers");
    uint64_t count = RegisterCount;
    s->start_array("r", &count);
    if (count != RegisterCount)
        throw SerializationException("registers.r: " + std::to_string(count) + " registers, a core has " +
                                     std::to_string(RegisterCount));
    for (uint64_t& value : record.arch.r)
        s->field(nullptr, value);
    s->end_array("r");
    s->field("pc", record.arch.pc);
    s->field("status", record.arch.status);
    s->field("saved_pc", record.arch.savedPc);
    s->field("saved_status", record.arch.savedStatus);
    s->field("vbar", record.vectorBase);
    s->end_object("registers");

    s->start_object("execution");
    s->field("run_state", record.run);
    s->field("exited", record.exited);
    s->field("exit_code", record.exitValue);
    s->field("halt_reason", record.haltText);
    s->field("reset_address", record.resetTarget);
    s->field("instructions", record.instructions);
    s->field("cycles", record.cycles);
    s->field("breakpoint_passed", record.resumeFrom);
    s->field("steps_left", record.stepsLeft);
    if (s->serializing() || s->has_field("time_reached"))
        s->field("time_reached", record.timeReached);
    s->end_object("execution");

    s->start_object("lines");
    serializeFlags(s, "reset", record.resetLines, resetLines.size());
    serializeFlags(s, "interrupts", record.interruptLines, interruptLines.size());
    s->end_object("lines");
    if (!s->serializing())
        apply(record);
}

void Core::apply(const Record& record)
{
    if ((record.arch.status | record.arch.savedStatus) & ~status::WRITABLE)
        throw SerializationException("registers: a status with bits other than N, Z, C, V, A, I and H");
    if (record.run > InReset)
        throw SerializationException("execution.run_state: " + std::to_string(record.run) + " is no run state");
    if (!(record.cycles >= 0))
        throw SerializationException("execution.cycles: a negative count");
    noteRestart();
    // A stop this run was told of stays told when the record holds that same stop, as the
    // state a failed restore puts back does; any other stop is told once the core runs.
    stopReported = stopReported && run == RunState(record.run) && exited == record.exited &&
                   exitValue == record.exitValue && haltText == record.haltText;
    state = record.arch;
    vectorBase = record.vectorBase;
    resetTarget = record.resetTarget;
    instructions = record.instructions;
    cycles = record.cycles;
    run = RunState(record.run);
    exited = record.exited;
    exitValue = record.exitValue;
    haltText = record.haltText;
    resetLines = record.resetLines;
    interruptLines = record.interruptLines;
    assertedInterrupts = 0;
    for (bool line : interruptLines)
        assertedInterrupts += line ? 1 : 0;
    resumeFrom = record.resumeFrom;
    stepsLeft = record.stepsLeft;
    stepping = stepsLeft > 0;
    restoredTime = record.timeReached;
    dropWindows();
    // The thread looks at the new state before its next instruction, or wakes to it.
    raiseAttention();
    if (wake)
        wake->notify();
}

}  // namespace vantorct
