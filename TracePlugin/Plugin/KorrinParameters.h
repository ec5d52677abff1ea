#pragma once

// The plug-in's published parameters: one table of the base rows (ids 0 to 24), the
// Omnel rows (101 to 111) and the V8 rows (201 to 205), in publishing order.

#include <cstdint>

#include "Framework/Debug/VESKRecords.h"

namespace korrin {

enum ParameterId : uint32_t
{
    TraceFile = 0,
    TraceFilePerComp = 1,
    TraceInstStem = 2,
    TraceInstructions = 3,
    TraceCoreRegisters = 4,
    TraceVfp = 5,
    TraceMaskSRegs = 6,
    TraceCp15 = 7,
    TraceLoadsStores = 8,
    TraceTagLoadsStores = 9,
    TraceBusAccesses = 10,
    TraceEvents = 11,
    TraceBranches = 12,
    TraceGenericEvents = 13,
    StartInstructionCount = 14,
    EndInstructionCount = 15,
    QuantumSize = 16,
    LoadstoreDisplayWidth = 17,
    UpdatedRegisters = 18,
    Quiet = 19,
    Unbuffered = 20,
    TraceZelbit64VfpFullWidth = 21,
    InstructionCountIsPerTarget = 22,
    UseInstrCntAsTimestamp = 23,
    UseInstEndForInstCounter = 24,
    LastBaseId = UseInstEndForInstCounter,
    FirstOmnelId = 101,
    LastOmnelId = 111,
    FirstV8Id = 201,
    LastV8Id = 205
};

constexpr uint32_t BaseParameterCount = 25;
constexpr uint32_t OmnelParameterCount = 11;
constexpr uint32_t V8ParameterCount = 5;
constexpr uint32_t ParameterCount = BaseParameterCount + OmnelParameterCount + V8ParameterCount;

// All published records; the base rows are the first BaseParameterCount.
const vadedi::VESKParameterInfo_t* parameterTable();

}  // namespace korrin
