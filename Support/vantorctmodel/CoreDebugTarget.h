#pragma once

// The debug target of a core: the general registers, PC, status, VBAR and the saved
// state of an exception; one memory space reached through the core's bus master;
// program breakpoints that the core checks before each instruction; single steps in
// instructions or cycles;
// the instruction count; "LoadApp:" with a program file. Its component trace carries
// the core's trace sources.

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Debug/VESKBase.h"

namespace cp {
class BaseCheckpoint;
}

namespace vantorct {

class Core;

class CoreDebugTarget : public fab::VESKBase
{
public:
    // Register ids, in the order the debugger sees the registers.
    enum RegisterId : uint32_t
    {
        REG_R0 = 0,
        REG_PC = 16,
        REG_STATUS = 17,
        REG_VBAR = 18,
        REG_SAVED_PC = 19,
        REG_SAVED_STATUS = 20,
        REG_COUNT = 21
    };

    // Run, stop and steps go through `engine`'s execution ports, when there is one.
    CoreDebugTarget(Core& core, fab::ComponentBase* engine);
    ~CoreDebugTarget() override;

    int RegisterRead(unsigned id, uint64_t* value, bool sideEffects) override;
    int RegisterWrite(unsigned id, const uint64_t* value, bool sideEffects) override;
    vadedi::VESKReturn_t VESKBptSet(vadedi::VESKBptRequest_t* request, uint32_t* breakpoint) override;
    vadedi::VESKReturn_t VESKBptClear(uint32_t breakpoint) override;
    vadedi::VESKReturn_t VESKBptConfigure(uint32_t breakpoint, vadedi::VESKBptConfigure_t configuration) override;
    vadedi::VESKReturn_t simthread_VESKExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                           const char* parameters) override;
    // Besides the commands every target has: "Plintor-Step64:" and a decimal count of
    // cycles, a step longer than a single step's 32 bits.
    vadedi::VESKReturn_t simthread_VESKXfaceBypass(uint32_t commandLength, const char* command,
                                                   uint32_t maxResponseLength, char* response) override;

private:
    void addRegisters();
    void addMemory();
    void bindCore();
    // Hands the enabled program breakpoints to the core.
    void updateBreakpoints();
    // `units` of `unitMaus` MAUs from `address`; the units done.
    uint32_t readMemory(uint64_t address, uint32_t unitMaus, uint32_t units, uint8_t* bytes, bool sideEffects);
    uint32_t writeMemory(uint64_t address, uint32_t unitMaus, uint32_t units, const uint8_t* bytes, bool sideEffects);
    vadedi::VESKReturn_t instructionCount(uint64_t& count);
    vadedi::VESKReturn_t cycleCount(uint64_t& count, bool systemCycles);
    vadedi::VESKReturn_t singleStep(uint32_t count, int8_t stepCycle, int8_t stepOver);
    // Steps by `count` instructions or cycles and runs the simulation for it.
    vadedi::VESKReturn_t step(uint64_t count, bool inCycles);

    Core& core;
    std::unique_ptr<cp::BaseCheckpoint> checkpoint;
};

}  // namespace vantorct
