#pragma once

// The debug classes of the generated components, Component__<Name>_VESK, made from one
// table. Each fixes its component kind's identity and feature words, answers
// "GetFeatures" itself, and for the memory devices adds one debug space whose block reads
// and writes go to the device's debug_read and debug_write, a run of units at a time. The
// classes are templates over the component so that they are completed where the component
// is.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Debug/VESKBase.h"

namespace IoT_Halvane_2400_NMS {

// The debug space of a memory device.
struct ComponentDebugMemory
{
    uint32_t spaceId;
    const char* name;           // of the space and of its block
    const char* description;    // of the space
    bool fixedFourGiBMaxAddress;  // the space ends at 0xFFFFFFFF whatever the length
    bool multiplesUpTo16;         // else single-MAU units only
};

constexpr ComponentDebugMemory RAMContents{0, "ram_contents", "RAM content (little-endian for access size > 1 byte)",
                                           false, true};
constexpr ComponentDebugMemory FlashContents{1, "ram_contents",
                                             "RAM content (little-endian for access size > 1 byte)", true, true};
constexpr ComponentDebugMemory OTPContents{2, "contents", "contents", false, false};

constexpr const char* ReleaseVersion = "release";

template <class Component, class Traits>
class ComponentVESK : public fab::VESKBase
{
public:
    ComponentVESK(Component* owner, fab::ComponentBase* simulationEngine)
        : fab::VESKBase(owner ? owner->getName() : std::string(), simulationEngine), component(owner)
    {
        if constexpr (Traits::memory != nullptr)
            addDebugMemory(*Traits::memory);
        vadedi::AssignString(features.targetName, Traits::name, sizeof features.targetName);
        const std::string version = std::strcmp(Traits::version, ReleaseVersion) == 0 ? releaseVersion()
                                                                                      : Traits::version;
        vadedi::AssignString(features.targetVersion, version.c_str(), sizeof features.targetVersion);
        features.fProfilingAvailable = false;
        features.nExtendedTargetFeaturesRegNumValid = true;
        features.nExtendedTargetFeaturesRegNum = Traits::etfrId;
        features.nPCRegNum = 0xFFFFFFFF;
    }
    ~ComponentVESK() override = default;

    vadedi::VESKReturn_t VESKXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) override
    {
        if (!command || commandLength == 0)
            return vadedi::VESK_STATUS_IllegalArgument;
        const char* rest = nullptr;
        if (!IsBypassCommand(commandLength, command, "GetFeatures", &rest))
            return fab::VESKBase::VESKXfaceBypass(commandLength, command, maxResponseLength, response);
        if (maxResponseLength == 0 || !response)
            return vadedi::VESK_STATUS_IllegalArgument;
        std::strncpy(response, "::SCORRAGEN:", maxResponseLength);
        response[maxResponseLength - 1] = '\0';
        return vadedi::VESK_STATUS_OK;
    }

    Component* const component;

private:
    static std::string releaseVersion()
    {
        return std::to_string(cp::release_version[0]) + "." + std::to_string(cp::release_version[1]) + "." +
               std::to_string(cp::release_version[2]);
    }

    void addDebugMemory(const ComponentDebugMemory& memory)
    {
        const uint64_t length = Traits::length(*component);
        AddMemorySpace(memory.name, memory.description, memory.spaceId, 8,
                       memory.fixedFourGiBMaxAddress ? 0xFFFFFFFF : length - 1, 0, 1, 0, 0, 0);
        uint32_t multiples[SupportedMultiplesCount] = {1};
        if (memory.multiplesUpTo16) {
            const uint32_t upTo16[] = {1, 2, 4, 8, 16};
            std::memcpy(multiples, upTo16, sizeof upTo16);
        }
        MemoryBlock& block = AddMemoryBlock(memory.spaceId, memory.name, memory.name, 0xFFFF, 0,
                                            Traits::length(*component), 0, vadedi::VESK_MEM_ReadWrite, multiples,
                                            nullptr, 0, 0);
        block.writeRun = fastdelegate::MakeDelegate(this, &ComponentVESK::writeContents);
        block.readRun = fastdelegate::MakeDelegate(this, &ComponentVESK::readContents);
    }

    // The units of a run are the device's bytes in order, one MAU each, so a run goes to
    // the device in calls of many units, not one call a unit: each call finds the device's
    // storage once for all of its bytes. Calls are of whole units, at most this many bytes.
    static constexpr uint32_t ContentsChunkBytes = 4096;

    // The memory overloads of debug_write and debug_read, beside the register ones of the
    // generated component.
    uint32_t writeContents(uint64_t offset, uint32_t mauCount, uint32_t units, const uint8_t* data, bool sideEffects)
    {
        using MemoryWrite = int (Component::*)(uint32_t, uint32_t, uint64_t, uint32_t, const uint64_t*, bool,
                                               fab::MemoryAccessContext*);
        const MemoryWrite write = &Component::debug_write;
        return inContentsChunks(mauCount, units, [&](uint64_t first, std::vector<uint64_t>& values,
                                                     fab::MemoryAccessContext& context) {
            std::copy(data + first, data + first + values.size(), values.begin());
            return (component->*write)(Traits::memory->spaceId, 0, offset + first, uint32_t(values.size()),
                                       values.data(), sideEffects, &context) == 0;
        });
    }

    uint32_t readContents(uint64_t offset, uint32_t mauCount, uint32_t units, uint8_t* data, bool sideEffects)
    {
        using MemoryRead = int (Component::*)(uint32_t, uint32_t, uint64_t, uint32_t, uint64_t*, bool,
                                              fab::MemoryAccessContext*);
        const MemoryRead read = &Component::debug_read;
        return inContentsChunks(mauCount, units, [&](uint64_t first, std::vector<uint64_t>& values,
                                                     fab::MemoryAccessContext& context) {
            if ((component->*read)(Traits::memory->spaceId, 0, offset + first, uint32_t(values.size()),
                                   values.data(), sideEffects, &context) != 0)
                return false;
            std::transform(values.begin(), values.end(), data + first,
                           [](uint64_t value) { return static_cast<uint8_t>(value); });
            return true;
        });
    }

    // Calls access(first MAU of the chunk in the run, one value a MAU of it, context) for
    // each chunk until one fails; gives the units done.
    template <class Access>
    static uint32_t inContentsChunks(uint32_t mauCount, uint32_t units, Access access)
    {
        const uint32_t chunkUnits = std::max<uint32_t>(1, ContentsChunkBytes / mauCount);
        std::vector<uint64_t> values;
        fab::MemoryAccessContext context{mauCount, 1, nullptr};
        uint32_t done = 0;
        while (done < units) {
            const uint32_t chunk = std::min(chunkUnits, units - done);
            values.resize(uint64_t(chunk) * mauCount);
            if (!access(uint64_t(done) * mauCount, values, context))
                break;
            done += chunk;
        }
        return done;
    }
};

// Name, version (ReleaseVersion: the system's), id of the "ETFR" register.
#define HALVANE_COMPONENT_VESK_CLASSES(PLAIN, MEMORY)                                              \
    PLAIN(IoT_Halvane_2400, "1.0", 0)                                                            \
    PLAIN(TOLVAR_Board, "unreleased", 0)                                                         \
    MEMORY(RAMDevice, ReleaseVersion, 0, RAMContents, get_ram_contents_length)                   \
    MEMORY(IntelStrataFlashJ3, "unreleased", 0, FlashContents, get_ram_contents_length)          \
    PLAIN(MORAQ_MCI, ReleaseVersion, 1)                                                          \
    PLAIN(MMC, ReleaseVersion, 1)                                                                \
    PLAIN(ClockTimerThread, ReleaseVersion, 0)                                                   \
    PLAIN(ClockTimerThread64, ReleaseVersion, 0)                                                 \
    PLAIN(SchedulerThread, ReleaseVersion, 0)                                                    \
    PLAIN(SchedulerThreadEvent, ReleaseVersion, 0)                                               \
    PLAIN(KEMBO_KMI, ReleaseVersion, 1)                                                          \
    PLAIN(PS2Keyboard, ReleaseVersion, 0)                                                        \
    PLAIN(WENDAL_Watchdog, ReleaseVersion, 1)                                                    \
    PLAIN(Orvex_External_System, "unreleased", 0)                                                \
    PLAIN(SwitchedClockControl, "unreleased", 0)                                                 \
    PLAIN(ClockGate, "unreleased", 0)                                                            \
    PLAIN(ClockSelector, "unreleased", 0)                                                        \
    PLAIN(FrequencyProbe, "unreleased", 0)                                                       \
    PLAIN(Labeller, ReleaseVersion, 0)                                                           \
    PLAIN(BREVIK_Timer, "unreleased", 1)                                                         \
    PLAIN(CounterModule, ReleaseVersion, 0)                                                      \
    PLAIN(XELTO_Uart, ReleaseVersion, 1)                                                         \
    PLAIN(BREVIK_Watchdog, "unreleased", 1)                                                      \
    PLAIN(Orvex_External_System_Harness_0, "1.0", 0)                                             \
    PLAIN(Orvex_Host, "unreleased", 0)                                                           \
    PLAIN(MemoryMappedGenericTimer, "unreleased", 0)                                             \
    PLAIN(Orvex_Host_System_CtrlRegs, "unreleased", 1)                                           \
    PLAIN(Orvex_Host_System_Id, "unreleased", 1)                                                 \
    PLAIN(WideOrGate, "unreleased", 0)                                                           \
    PLAIN(Orvex_Boot_InstructionRegs, "unreleased", 1)                                           \
    PLAIN(MemoryMappedGenericWatchdog, "unreleased", 0)                                          \
    PLAIN(GIC_adaptor, "unreleased", 0)                                                          \
    PLAIN(DummyAPB, ReleaseVersion, 0)                                                           \
    PLAIN(RIVNA_RTC, ReleaseVersion, 1)                                                          \
    PLAIN(Orvex_SE, "1.0", 0)                                                                    \
    PLAIN(Orvex_SE_Chassis_CtrlRegs, "unreleased", 1)                                            \
    PLAIN(Orvex_SE_System_CtrlRegs, "unreleased", 1)                                             \
    PLAIN(Orvex_SE_Interrupt_Collator, "unreleased", 0)                                          \
    MEMORY(NVM_OTP, "0.0.0", 0, OTPContents, get_contents_length)                                \
    PLAIN(Orvex_SoC, "unreleased", 0)                                                            \
    PLAIN(Orvex_IORegs, "unreleased", 9)                                                         \
    PLAIN(Orvex_SCCRegs, "unreleased", 1)                                                        \
    PLAIN(Visualisation_sdl2, "unreleased", 0)                                                   \
    PLAIN(VisEventRecorder, ReleaseVersion, 0)

#define HALVANE_COMPONENT_VESK_TRAITS(NAME, VERSION, ETFR)                                         \
    static constexpr const char* name = #NAME;                                                   \
    static constexpr const char* version = VERSION;                                              \
    static constexpr uint32_t etfrId = ETFR;

#define HALVANE_PLAIN_COMPONENT_VESK(NAME, VERSION, ETFR)                                          \
    class Component__##NAME;                                                                     \
    struct Component__##NAME##_VESK_Traits                                                       \
    {                                                                                            \
        HALVANE_COMPONENT_VESK_TRAITS(NAME, VERSION, ETFR)                                        \
        static constexpr const ComponentDebugMemory* memory = nullptr;                           \
    };                                                                                           \
    using Component__##NAME##_VESK = ComponentVESK<Component__##NAME, Component__##NAME##_VESK_Traits>;

#define HALVANE_MEMORY_COMPONENT_VESK(NAME, VERSION, ETFR, MEMORY, LENGTH)                         \
    class Component__##NAME;                                                                     \
    struct Component__##NAME##_VESK_Traits                                                       \
    {                                                                                            \
        HALVANE_COMPONENT_VESK_TRAITS(NAME, VERSION, ETFR)                                        \
        static constexpr const ComponentDebugMemory* memory = &MEMORY;                           \
        template <class Component>                                                               \
        static uint64_t length(Component& component)                                             \
        {                                                                                        \
            return component.LENGTH();                                                           \
        }                                                                                        \
    };                                                                                           \
    using Component__##NAME##_VESK = ComponentVESK<Component__##NAME, Component__##NAME##_VESK_Traits>;

HALVANE_COMPONENT_VESK_CLASSES(HALVANE_PLAIN_COMPONENT_VESK, HALVANE_MEMORY_COMPONENT_VESK)

}  // namespace IoT_Halvane_2400_NMS
