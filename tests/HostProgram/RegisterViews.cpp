// Writes what the platform's debug-target registry must list, derived from the platform's
// own tables: every target the platform publishes (instance path and target name), and
// for every generated component instance the registers its description gives, in order,
// with their widths, access and descriptions (then the extended-target-features register
// every generated view ends with). The generated components are found by walking the
// children tables down from the platform's top; a generated child of a type this tool
// does not know is an error, so the walk misses no generated device.
//
// Lines, tab-separated:
//   target   <instance> <target name>
//   view     <instance> <component name>
//   register <name> <bits> <RW|RO|WO> <description>
//   error    <text>
// Exit status 1 when any error line was written.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Platform/Generated/Board/IoT_Halvane_2400.h"
#include "Platform/Generated/Board/TOLVAR_Board.h"
#include "Platform/Generated/Common/ClockGate.h"
#include "Platform/Generated/Common/ClockSelector.h"
#include "Platform/Generated/Common/ClockTimerThread.h"
#include "Platform/Generated/Common/FrequencyProbe.h"
#include "Platform/Generated/Common/Labeller.h"
#include "Platform/Generated/Common/SchedulerThread.h"
#include "Platform/Generated/Common/SchedulerThreadEvent.h"
#include "Platform/Generated/Common/SwitchedClockControl.h"
#include "Platform/Generated/Common/WideOrGate.h"
#include "Platform/Generated/ExternalSystem/OrvexExternalSystem.h"
#include "Platform/Generated/ExternalSystem/OrvexExternalSystemHarness.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Host/DummyAPB.h"
#include "Platform/Generated/Host/GICAdaptor.h"
#include "Platform/Generated/Host/MemoryMappedGenericTimer.h"
#include "Platform/Generated/Host/MemoryMappedGenericWatchdog.h"
#include "Platform/Generated/Host/OrvexBootInstructionRegs.h"
#include "Platform/Generated/Host/OrvexHost.h"
#include "Platform/Generated/Host/OrvexHostSystemCtrlRegs.h"
#include "Platform/Generated/Host/OrvexHostSystemId.h"
#include "Platform/Generated/Peripherals/BREVIK_Timer.h"
#include "Platform/Generated/Peripherals/CounterModule.h"
#include "Platform/Generated/Peripherals/RIVNA_RTC.h"
#include "Platform/Generated/Peripherals/Watchdogs.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "Platform/Generated/SecureEnclave/NVM_OTP.h"
#include "Platform/Generated/SecureEnclave/OrvexSE.h"
#include "Platform/Generated/SecureEnclave/OrvexSEChassisCtrlRegs.h"
#include "Platform/Generated/SecureEnclave/OrvexSEInterruptCollator.h"
#include "Platform/Generated/SecureEnclave/OrvexSESystemCtrlRegs.h"
#include "Platform/Generated/SoC/OrvexIORegs.h"
#include "Platform/Generated/SoC/OrvexSCCRegs.h"
#include "Platform/Generated/SoC/OrvexSoC.h"
#include "Platform/Generated/Storage/IntelStrataFlashJ3.h"
#include "Platform/Generated/Storage/KEMBO_KMI.h"
#include "Platform/Generated/Storage/MMC.h"
#include "Platform/Generated/Storage/MORAQ_MCI.h"
#include "Platform/Generated/Storage/PS2Keyboard.h"
#include "Platform/Generated/Storage/RAMDevice.h"
#include "Platform/Generated/Visualisation/VisEventRecorder.h"
#include "Platform/Generated/Visualisation/Visualisation_sdl2.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

// A generated component class: its tables, and whether a factory builds it.
struct GeneratedType
{
    const GeneratedDescription& (*describe)();
    bool (*builtBy)(fab::ComponentFactory* factory);
};

template <class Component>
GeneratedType generatedType()
{
    return {&Component::describe, [](fab::ComponentFactory* factory) {
                return dynamic_cast<GeneratedFactory<Component>*>(factory) != nullptr;
            }};
}

const GeneratedType GeneratedTypes[] = {
    generatedType<Component__BREVIK_Timer>(),
    generatedType<Component__BREVIK_Watchdog>(),
    generatedType<Component__ClockGate>(),
    generatedType<Component__ClockSelector>(),
    generatedType<Component__ClockTimerThread>(),
    generatedType<Component__ClockTimerThread64>(),
    generatedType<Component__CounterModule>(),
    generatedType<Component__DummyAPB>(),
    generatedType<Component__FrequencyProbe>(),
    generatedType<Component__GIC_adaptor>(),
    generatedType<Component__IntelStrataFlashJ3>(),
    generatedType<Component__IoT_Halvane_2400>(),
    generatedType<Component__KEMBO_KMI>(),
    generatedType<Component__Labeller>(),
    generatedType<Component__MMC>(),
    generatedType<Component__MORAQ_MCI>(),
    generatedType<Component__MemoryMappedGenericTimer>(),
    generatedType<Component__MemoryMappedGenericWatchdog>(),
    generatedType<Component__NVM_OTP>(),
    generatedType<Component__Orvex_Boot_InstructionRegs>(),
    generatedType<Component__Orvex_External_System>(),
    generatedType<Component__Orvex_External_System_Harness_0>(),
    generatedType<Component__Orvex_Host>(),
    generatedType<Component__Orvex_Host_System_CtrlRegs>(),
    generatedType<Component__Orvex_Host_System_Id>(),
    generatedType<Component__Orvex_IORegs>(),
    generatedType<Component__Orvex_SCCRegs>(),
    generatedType<Component__Orvex_SE>(),
    generatedType<Component__Orvex_SE_Chassis_CtrlRegs>(),
    generatedType<Component__Orvex_SE_Interrupt_Collator>(),
    generatedType<Component__Orvex_SE_System_CtrlRegs>(),
    generatedType<Component__Orvex_SoC>(),
    generatedType<Component__PS2Keyboard>(),
    generatedType<Component__RAMDevice>(),
    generatedType<Component__RIVNA_RTC>(),
    generatedType<Component__SchedulerThread>(),
    generatedType<Component__SchedulerThreadEvent>(),
    generatedType<Component__SwitchedClockControl>(),
    generatedType<Component__TOLVAR_Board>(),
    generatedType<Component__VisEventRecorder>(),
    generatedType<Component__Visualisation_sdl2>(),
    generatedType<Component__WENDAL_Watchdog>(),
    generatedType<Component__WideOrGate>(),
    generatedType<Component__XELTO_Uart>(),
};

const char* accessText(vadedi::VESKRegAccessAttribute_t attribute)
{
    switch (attribute) {
    case vadedi::VESK_REG_READ_ONLY:
        return "RO";
    case vadedi::VESK_REG_WRITE_ONLY:
        return "WO";
    default:
        return "RW";
    }
}

// A factory given back with its one dereference.
struct FactoryReference
{
    fab::ComponentFactory* factory;
    ~FactoryReference() { factory->dereference(); }
};

class Walk
{
public:
    bool failed = false;

    void targets(fab::ComponentFactory& top)
    {
        for (unsigned index = 0; index < top.getTargetCount(); ++index) {
            const fab::TargetInfo* target = top.getTargetInfo(index);
            if (target && target->targetInfo)
                std::printf("target\t%s\t%s\n", instancePath(target->instanceName).c_str(),
                            target->targetInfo->targetName);
        }
    }

    // The view of the component `description` describes at `path`, then its children's.
    void views(const GeneratedDescription& description, const std::string& path)
    {
        std::printf("view\t%s\t%s\n", instancePath(path).c_str(), description.componentName());
        for (const GeneratedRegister& row : description.registers)
            std::printf("register\t%s\t%u\t%s\t%s\n", row.name, row.bits, accessText(row.attribute),
                        row.description);
        std::printf("register\tETFR\t0\tRO\tExtended Target Features\n");
        for (const GeneratedChild& child : description.children)
            if (const GeneratedDescription* inner = generatedChild(child, path))
                views(*inner, path.empty() ? child.instance : path + "." + child.instance);
    }

private:
    static std::string instancePath(const std::string& path)
    {
        return path.empty() ? "IoT_Halvane_2400" : "IoT_Halvane_2400." + path;
    }

    // The tables of a generated child, or null for a child of another kind.
    const GeneratedDescription* generatedChild(const GeneratedChild& child, const std::string& path)
    {
        const FactoryReference reference{child.getFactory()};
        fab::ComponentFactory* factory = reference.factory;
        const GeneratedDescription* found = nullptr;
        const bool generated = dynamic_cast<ComponentFactoryBase*>(factory) != nullptr;
        for (const GeneratedType& type : GeneratedTypes)
            if (type.builtBy(factory))
                found = &type.describe();
        if (generated && !found) {
            std::printf("error\tthe generated child %s.%s is of a type this tool does not know\n",
                        instancePath(path).c_str(), child.instance);
            failed = true;
        }
        return found;
    }
};

}  // namespace

int main()
{
    Walk walk;
    try {
        const FactoryReference top{IoT_Halvane_2400_GetFactory()};
        walk.targets(*top.factory);
        if (!generatedType<Component__IoT_Halvane_2400>().builtBy(top.factory)) {
            std::printf("error\tthe platform's top is not a generated component\n");
            return 1;
        }
        walk.views(Component__IoT_Halvane_2400::describe(), "");
    } catch (const std::exception& failure) {
        // A factory that cannot be made, such as the processor models' without their library.
        std::printf("error\t%s\n", failure.what());
        return 1;
    }
    return walk.failed ? 1 : 0;
}
