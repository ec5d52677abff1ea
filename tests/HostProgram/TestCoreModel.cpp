// A processor-model library for the host program's tests, with one trivial model,
// "TestCore": a counter that a timer advances by one every `clock_period_ns` of simulated
// time, four general registers, and 4 KiB of memory, all seen through its debug target.
// Built once reporting this build's release and once reporting another.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Framework/Base/Export.h"
#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/VESKBase.h"
#include "Framework/Runtime/CTModelInterface.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

namespace test_core {

namespace {

// Read both by the target info and by makeCpuFactory's comparison, so the name a user sees is the
// name that gets a factory.
constexpr const char* ModelName = "TestCore";
constexpr uint32_t ClockParameterId = 1;
constexpr uint64_t MemorySize = 4096;
// With the default of 1000 ns per cycle, the period becomes 1000 * 1000 = 1,000,000 ticks.
constexpr uint64_t TicksPerNanosecond = 1000;  // the scheduler counts picoseconds
constexpr uint32_t Multiples[fab::VESKBase::SupportedMultiplesCount] = {1, 2, 4, 8};

// REG_GENERAL_COUNT is a count, not a register: the general ids run from 0 to 3, so 4 is also the
// first id after them, REG_PC. Another general register would have to move REG_PC and REG_CYCLES
// up as well.
enum Register : uint32_t
{
    REG_R0 = 0,
    REG_GENERAL_COUNT = 4,
    REG_PC = 4,
    REG_CYCLES = 5
};

// TestCore's constructor looks the period up by this name and falls back to 1000 itself, so a
// change of name or default belongs in both places.
const vadedi::VESKParameterInfo_t Parameters[] = {
    vadedi::VESKParameterInfo_t(ClockParameterId, "clock_period_ns", vadedi::VESK_PARAM_INT,
                                "Simulated nanoseconds per cycle", 0, 1, 1000000, 1000, "1000")};
const vadedi::VESKTargetInfo_t Target(0, ModelName, "", "1.0", "A counter with registers and memory", "Core", 1, true,
                                      1, "", 0, "", false);

class TestCore;

// The debugger's view of a core. It keeps no copy of registers or memory: each access goes through
// the reference to the core, which owns this target and so must outlive it.
class TestCoreTarget : public fab::VESKBase
{
public:
    TestCoreTarget(TestCore& core, fab::ComponentBase* engine);
    int RegisterRead(unsigned id, uint64_t* value, bool sideEffects) override;
    int RegisterWrite(unsigned id, const uint64_t* value, bool sideEffects) override;

private:
    int readMemory(uint32_t, uint32_t, uint64_t offset, uint32_t count, uint64_t* values, bool,
                   fab::MemoryAccessContext*);
    int writeMemory(uint32_t, uint32_t, uint64_t offset, uint32_t count, const uint64_t* values, bool,
                    fab::MemoryAccessContext*);

    TestCore& core;
};

// Holds the state and advances it. The scheduler calls the clock, the clock changes `cycles`, and
// the target reads that on request; init and terminate decide when the clock runs.
class TestCore : public fab::ComponentWithSchedulerAccess
{
public:
    TestCore(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
        : fab::ComponentWithSchedulerAccess(name, context),
          period(params.getWithDefault<uint64_t>("clock_period_ns", 1000) * TicksPerNanosecond),
          target(new TestCoreTarget(*this, context ? context->getSimulationEngine() : nullptr))
    {
        addVESK("", target.get());
        fab::FABControlProtocol& control = getControlPort();
        control.init.addBinding(fab::memberBinding(this, &TestCore::init));
        control.terminate.addBinding(fab::memberBinding(this, &TestCore::terminate));
        control.populateVESKMap.addBinding(fab::memberBinding(this, &TestCore::listTargets));
    }
    // Drops the timer while the whole core still exists, even if the terminate port was not
    // called; after an earlier terminate it does nothing.
    ~TestCore() override { terminate(); }

    uint64_t general[REG_GENERAL_COUNT] = {};
    uint64_t cycles = 0;
    uint8_t memory[MemorySize] = {};

private:
    // Counts one cycle per period.
    struct Clock : fab::v1_scheduler::TimerCallback
    {
        explicit Clock(TestCore& core) : core(core) {}
        const char* getName() const override { return "TestCore.clock"; }
        // init sets the timer only once, so it is the returned period that keeps the count going.
        uint64_t timerCallback() override
        {
            ++core.cycles;
            return core.period;
        }
        TestCore& core;
    };

    void init()
    {
        // Without a scheduler the core stays usable but its count stands still. A repeated init
        // keeps the running timer; one after terminate makes a new timer and counts on from the
        // old value, as nothing clears `cycles`.
        if (!scheduler || timer)
            return;
        timer.reset(scheduler->createTimer("TestCore.clock", &clock));
        timer->set(period);
    }
    void terminate() { timer.reset(); }
    void listTargets(fab::VESKMap& map, const std::string& prefix) { populateVESKMap(map, prefix); }

    uint64_t period;
    // Declared before `timer`, which holds its address: members are destroyed in reverse order, so
    // the timer goes first.
    Clock clock{*this};
    std::unique_ptr<fab::v1_scheduler::Timer> timer;
    std::unique_ptr<TestCoreTarget> target;
};

fab::VESKBase::RegInfo registerInfo(const char* name, uint32_t id, vadedi::VESKRegAccessAttribute_t attribute)
{
    fab::VESKBase::RegInfo info{};
    info.name = name;
    info.groups = "Core";
    info.regId = id;
    info.bitsWide = 64;
    info.display = vadedi::VESK_REGTYPE_HEX;
    info.description = name;
    info.attribute = attribute;
    info.parentRegId = -1;
    info.dwarfIndex = -1;
    return info;
}

// Runs from within TestCore's constructor, so it may use the core's base class, already built, but
// should not rely on the core's later members.
TestCoreTarget::TestCoreTarget(TestCore& core, fab::ComponentBase* engine)
    : fab::VESKBase(core.getHierarchicalName(), engine), core(core)
{
    const char* const names[REG_GENERAL_COUNT] = {"R0", "R1", "R2", "R3"};
    for (uint32_t r = 0; r < REG_GENERAL_COUNT; ++r)
        AddRegister(registerInfo(names[r], REG_R0 + r, vadedi::VESK_REG_READ_WRITE), {});
    AddRegister(registerInfo("PC", REG_PC, vadedi::VESK_REG_READ_ONLY), {});
    AddRegister(registerInfo("CYCLES", REG_CYCLES, vadedi::VESK_REG_READ_ONLY), {});
    features.nPCRegNum = REG_PC;
    AddMemorySpace("Memory", "The core's memory", 0, 8, MemorySize - 1, 1, 0, 0, 0, 0);
    MemoryBlock& block = AddMemoryBlock(0, "Memory", "The core's memory", 0xFFFF, 0, MemorySize, 0,
                                        vadedi::VESK_MEM_ReadWrite, Multiples, nullptr, 0, 0);
    block.readWord.bind(this, &TestCoreTarget::readMemory);
    block.writeWord.bind(this, &TestCoreTarget::writeMemory);
}

// PC is not stored but derived from the count, four per cycle: after 3 cycles CYCLES reads 3 and
// PC reads 12. An unknown id leaves `value` untouched.
int TestCoreTarget::RegisterRead(unsigned id, uint64_t* value, bool)
{
    if (id < REG_GENERAL_COUNT)
        *value = core.general[id];
    else if (id == REG_PC)
        *value = core.cycles * 4;
    else if (id == REG_CYCLES)
        *value = core.cycles;
    else
        return vadedi::VESK_STATUS_ArgNotSupported;
    return vadedi::VESK_STATUS_OK;
}

// One comparison refuses the read-only PC and CYCLES (4 and 5) together with unknown ids.
int TestCoreTarget::RegisterWrite(unsigned id, const uint64_t* value, bool)
{
    if (id >= REG_GENERAL_COUNT)
        return vadedi::VESK_STATUS_ArgNotSupported;
    core.general[id] = *value;
    return vadedi::VESK_STATUS_OK;
}

int TestCoreTarget::readMemory(uint32_t, uint32_t, uint64_t offset, uint32_t count, uint64_t* values, bool,
                               fab::MemoryAccessContext*)
{
    // Subtracting avoids the overflow that offset + count could have, and the first test keeps the
    // subtraction from wrapping. At offset 4090 a count of 6 passes and 7 is refused; offset 4096
    // passes only with a count of 0.
    if (offset > MemorySize || count > MemorySize - offset)
        return vadedi::VESK_STATUS_IllegalArgument;
    // Each byte fills a 64-bit element of its own, so `values` needs room for `count` elements.
    for (uint32_t i = 0; i < count; ++i)
        values[i] = core.memory[offset + i];
    return vadedi::VESK_STATUS_OK;
}

int TestCoreTarget::writeMemory(uint32_t, uint32_t, uint64_t offset, uint32_t count, const uint64_t* values, bool,
                                fab::MemoryAccessContext*)
{
    // Checked before the loop, so a refused write changes no byte.
    if (offset > MemorySize || count > MemorySize - offset)
        return vadedi::VESK_STATUS_IllegalArgument;
    // Only the low eight bits are kept: 0x1FF is stored as 0xFF.
    for (uint32_t i = 0; i < count; ++i)
        core.memory[offset + i] = uint8_t(values[i]);
    return vadedi::VESK_STATUS_OK;
}

// Counts its holders and deletes itself when the last one lets go. The count starts at one, for
// whoever receives it from makeCpuFactory, who therefore calls release without a reference first.
class TestCoreFactory final : public fab::CTCoreFactory
{
public:
    TestCoreFactory()
    {
        info.targetInfo = &Target;
        // Must equal the number of entries in Parameters.
        info.parameterCount = 1;
        info.parameterInfo = Parameters;
    }
    void reference() override { ++holds; }
    void release() override
    {
        if (--holds == 0)
            delete this;
    }
    uint32_t getTargetCount() override { return 1; }
    const fab::TargetInfo* getTargetInfo(uint32_t index) override { return index == 0 ? &info : nullptr; }
    // Keeps no pointer to the new component, so releasing the factory does not affect it.
    uint32_t instantiate(fab::ComponentBase** component, const std::string& name, fab::SimulationContext* context,
                         const fab::Params& params, std::string*) override
    {
        *component = new TestCore(name, context, params);
        return 0;
    }

private:
    // Private, so that outside code cannot delete the factory past its count.
    ~TestCoreFactory() = default;

    fab::TargetInfo info;
    int32_t holds = 1;
};

}  // namespace

}  // namespace test_core

extern "C" {

HALVANE_EXPORT void getCTModelVersion(uint32_t* major, uint32_t* minor, uint32_t* patch)
{
    *major = TEST_CORE_MAJOR;
    *minor = TEST_CORE_MINOR;
    *patch = TEST_CORE_PATCH;
}

// Returns 0 with a new factory, or 2 with a message and `factory` untouched. A null name is
// refused like an unknown one and shown as empty.
HALVANE_EXPORT uint32_t makeCpuFactory(const char* modelName, fab::CTCoreFactory** factory, std::string* error)
{
    if (modelName && std::strcmp(modelName, test_core::ModelName) == 0) {
        *factory = new test_core::TestCoreFactory;
        return 0;
    }
    *error = std::string("Unknown processor model '") + (modelName ? modelName : "") + "'\n";
    return 2;
}

}  // extern "C"
