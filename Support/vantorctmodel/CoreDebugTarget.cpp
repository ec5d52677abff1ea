#include "Support/vantorctmodel/CoreDebugTarget.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Support/vantorctmodel/Core.h"
#include "Support/vantorctmodel/ModelCheckpoint.h"

namespace vantorct {

namespace {

using vadedi::VESKReturn_t;

constexpr uint32_t MemorySpaceId = 0;
// The memory space's unit: the byte the core addresses.
constexpr uint32_t BitsPerMau = 8;
constexpr uint32_t BytesPerMau = BitsPerMau / 8;
constexpr char Step64Prefix[] = "Plintor-Step64:";
constexpr uint32_t Multiples[fab::VESKBase::SupportedMultiplesCount] = {1, 2, 4, 8};

const char* const GeneralRegisterNames[RegisterCount] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                                         "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};

fab::VESKBase::RegInfo registerInfo(const char* name, const char* group, uint32_t id, uint32_t bits,
                                    const char* description)
{
    fab::VESKBase::RegInfo info{};
    info.name = name;
    info.groups = group;
    info.regId = id;
    info.bitsWide = bits;
    info.display = vadedi::VESK_REGTYPE_HEX;
    info.description = description;
    info.attribute = vadedi::VESK_REG_READ_WRITE;
    info.parentRegId = -1;
    info.dwarfIndex = -1;
    return info;
}

// `length` bytes of decimal digits (a terminating zero byte may end them early); false
// for anything else, for no digit and for a value beyond 64 bits.
bool readDecimal(const char* text, uint32_t length, uint64_t& value)
{
    value = 0;
    uint32_t digits = 0;
    for (; digits < length && text[digits] != '\0'; ++digits) {
        const char c = text[digits];
        if (c < '0' || c > '9' || value > (UINT64_MAX - uint64_t(c - '0')) / 10)
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return digits > 0;
}

}  // namespace

CoreDebugTarget::CoreDebugTarget(Core& core, fab::ComponentBase* engine)
    : fab::VESKBase(core.getHierarchicalName(), engine), core(core)
{
    vadedi::AssignString(features.targetName, core.config().typeName.c_str(), sizeof features.targetName);
    features.handledBreakpoints = vadedi::VESK_TARGET_FEATURE_BPT_PROGRAM;
    features.nrBreakpointsAvailable = 0xFFFFFFFF;
    addRegisters();
    addMemory();
    bindCore();
    checkpoint = registerModelCheckpoint(*this, core.config().typeName,
                                         [&core](cp::SerializationInterface* s) { core.serializeState(s); });
}

CoreDebugTarget::~CoreDebugTarget() = default;

void CoreDebugTarget::addRegisters()
{
    const char* statusName = core.config().profile == ArchProfile::M ? "XPSR" : "CPSR";
    for (uint32_t r = 0; r < RegisterCount; ++r)
        AddRegister(registerInfo(GeneralRegisterNames[r], "Core", REG_R0 + r, 64, "General register"), {});
    AddRegister(registerInfo("PC", "Core", REG_PC, 64, "Program counter"), {});
    AddRegister(registerInfo(statusName, "Core", REG_STATUS, 32, "Status: N Z C V (31..28), A (8), I (7), handler (0)"),
                {});
    AddRegister(registerInfo("VBAR", "System", REG_VBAR, 64, "Vector base address"), {});
    AddRegister(registerInfo("SAVED_PC", "System", REG_SAVED_PC, 64, "PC an exception returns to"), {});
    AddRegister(registerInfo("SAVED_STATUS", "System", REG_SAVED_STATUS, 32, "Status an exception returns to"), {});
    features.nPCRegNum = REG_PC;
}

void CoreDebugTarget::addMemory()
{
    AddMemorySpace("Memory", "Memory seen by the core's bus master", MemorySpaceId, BitsPerMau, ~uint64_t(0), 1, 0, 0,
                   0, 0);
    MemoryBlock& block = AddMemoryBlock(MemorySpaceId, "Memory", "Memory seen by the core's bus master", 0xFFFF, 0,
                                        ~uint64_t(0), 0, vadedi::VESK_MEM_ReadWrite, Multiples, nullptr, 0, 0);
    block.readRun.bind(this, &CoreDebugTarget::readMemory);
    block.writeRun.bind(this, &CoreDebugTarget::writeMemory);
}

void CoreDebugTarget::bindCore()
{
    getVESKPort().GetInstructionCount.addBinding(fab::memberBinding(this, &CoreDebugTarget::instructionCount));
    getUserVESKPort().VESKGetInstructionCount.addBinding(fab::memberBinding(this, &CoreDebugTarget::instructionCount));
    getVESKPort().GetCycleCount.addBinding(fab::memberBinding(this, &CoreDebugTarget::cycleCount));
    getUserVESKPort().VESKGetCycleCount.addBinding(fab::memberBinding(this, &CoreDebugTarget::cycleCount));
    getUserVESKPort().VESKExecSingleStep.addBinding(fab::memberBinding(this, &CoreDebugTarget::singleStep));
}

int CoreDebugTarget::RegisterRead(unsigned id, uint64_t* value, bool)
{
    if (id < REG_PC)
        *value = core.reg(id - REG_R0);
    else if (id == REG_PC)
        *value = core.pc();
    else if (id == REG_STATUS)
        *value = core.statusWord();
    else if (id == REG_VBAR)
        *value = core.vbar();
    else if (id == REG_SAVED_PC)
        *value = core.savedPc();
    else if (id == REG_SAVED_STATUS)
        *value = core.savedStatus();
    else
        return vadedi::VESK_STATUS_ArgNotSupported;
    return vadedi::VESK_STATUS_OK;
}

int CoreDebugTarget::RegisterWrite(unsigned id, const uint64_t* value, bool)
{
    if (id < REG_PC)
        core.setReg(id - REG_R0, *value);
    else if (id == REG_PC)
        core.setPc(*value);
    else if (id == REG_STATUS)
        core.setStatusWord(uint32_t(*value));
    else if (id == REG_VBAR)
        core.setVbar(*value);
    else if (id == REG_SAVED_PC)
        core.setSavedPc(*value);
    else if (id == REG_SAVED_STATUS)
        core.setSavedStatus(uint32_t(*value));
    else
        return vadedi::VESK_STATUS_ArgNotSupported;
    return vadedi::VESK_STATUS_OK;
}

// The block starts at 0 in MAUs: an offset is an address.
uint32_t CoreDebugTarget::readMemory(uint64_t address, uint32_t unitMaus, uint32_t units, uint8_t* bytes, bool)
{
    const uint64_t unitBytes = uint64_t(unitMaus) * BytesPerMau;
    return uint32_t(core.debugAccess(false, address, bytes, units * unitBytes, unitBytes) / unitBytes);
}

uint32_t CoreDebugTarget::writeMemory(uint64_t address, uint32_t unitMaus, uint32_t units, const uint8_t* bytes,
                                      bool)
{
    const uint64_t unitBytes = uint64_t(unitMaus) * BytesPerMau;
    // Only read from: the bus's write records take their data through a mutable pointer.
    return uint32_t(core.debugAccess(true, address, const_cast<uint8_t*>(bytes), units * unitBytes, unitBytes) /
                    unitBytes);
}

VESKReturn_t CoreDebugTarget::instructionCount(uint64_t& count)
{
    count = core.instructionCount();
    return vadedi::VESK_STATUS_OK;
}

// The core's own cycles: system cycles are the same, one clock per cycle.
VESKReturn_t CoreDebugTarget::cycleCount(uint64_t& count, bool)
{
    count = core.cycleCount();
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t CoreDebugTarget::singleStep(uint32_t count, int8_t stepCycle, int8_t stepOver)
{
    if (stepOver)
        return vadedi::VESK_STATUS_ArgNotSupported;
    return step(count == 0 ? 1 : count, stepCycle != 0);
}

VESKReturn_t CoreDebugTarget::step(uint64_t count, bool inCycles)
{
    if (inCycles)
        core.stepCycles(count);
    else
        core.stepInstructions(count);
    if (getVESKExecPort().run.empty())
        return vadedi::VESK_STATUS_OK;  // the step takes place when the simulation runs
    return getVESKExecPort().run();
}

VESKReturn_t CoreDebugTarget::simthread_VESKXfaceBypass(uint32_t commandLength, const char* command,
                                                        uint32_t maxResponseLength, char* response)
{
    constexpr uint32_t prefixLength = sizeof Step64Prefix - 1;
    if (!command || commandLength <= prefixLength || std::memcmp(command, Step64Prefix, prefixLength) != 0)
        return fab::VESKBase::simthread_VESKXfaceBypass(commandLength, command, maxResponseLength, response);
    uint64_t cycles = 0;
    if (!readDecimal(command + prefixLength, commandLength - prefixLength, cycles) || cycles == 0)
        return vadedi::VESK_STATUS_IllegalArgument;
    return step(cycles, true);
}

void CoreDebugTarget::updateBreakpoints()
{
    std::vector<vadedi::VESKBptDescription_t> list(GetNumberOfBreakpoints());
    uint32_t count = 0;
    if (!list.empty())
        VESKBptGetList(0, uint32_t(list.size()), &count, list.data());
    std::vector<std::pair<uint64_t, uint32_t>> enabled;
    for (uint32_t i = 0; i < count; ++i)
        if (list[i].bptInfo.type == vadedi::VESK_BPT_PROGRAM && list[i].bptInfo.enabled)
            enabled.emplace_back(list[i].bptInfo.address.location.addr, list[i].bptNumber);
    core.setBreakpoints(std::move(enabled));
}

VESKReturn_t CoreDebugTarget::VESKBptSet(vadedi::VESKBptRequest_t* request, uint32_t* breakpoint)
{
    const VESKReturn_t status = fab::VESKBase::VESKBptSet(request, breakpoint);
    updateBreakpoints();
    return status;
}

VESKReturn_t CoreDebugTarget::VESKBptClear(uint32_t breakpoint)
{
    const VESKReturn_t status = fab::VESKBase::VESKBptClear(breakpoint);
    updateBreakpoints();
    return status;
}

VESKReturn_t CoreDebugTarget::VESKBptConfigure(uint32_t breakpoint, vadedi::VESKBptConfigure_t configuration)
{
    const VESKReturn_t status = fab::VESKBase::VESKBptConfigure(breakpoint, configuration);
    updateBreakpoints();
    return status;
}

VESKReturn_t CoreDebugTarget::simthread_VESKExecLoadApplication(const char* filename, bool loadData, bool,
                                                                const char* parameters)
{
    if (!filename)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (parameters || !loadData)
        return vadedi::VESK_STATUS_ArgNotSupported;
    // The name may come from a remote debugger: only a regular file is opened.
    struct stat status;
    if (::stat(filename, &status) != 0 || !S_ISREG(status.st_mode)) {
        Error("VESKExecLoadApplication(): '%s' is not a readable program file: %s", filename,
              ::stat(filename, &status) != 0 ? std::strerror(errno) : "not a regular file");
        return vadedi::VESK_STATUS_GeneralError;
    }
    std::string error;
    if (!core.loadProgram(filename, error)) {
        Error("VESKExecLoadApplication(): %s", error.c_str());
        return vadedi::VESK_STATUS_GeneralError;
    }
    return vadedi::VESK_STATUS_OK;
}

}  // namespace vantorct
