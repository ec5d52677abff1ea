#pragma once

// Component__RAMDevice: read/write memory held in host storage behind a bus slave child.
// Init makes the slave's whole range memory, so bus accesses never reach the component;
// unwritten memory shows the alternating fill1/fill2 words. The debugger sees the
// contents as "ram_contents", the checkpoint saves them through the slave.

#include <cstdint>
#include <memory>

#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/PVBusSlaveControl_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"

class PVBusSlaveMemoryCP;

namespace IoT_Halvane_2400_NMS {

class Component__RAMDevice : public GeneratedComponent<Component__RAMDevice, Component__RAMDevice_VESK>
{
public:
    Component__RAMDevice(const char* name, fab::SimulationContext* context, const fab::Params& params);
    ~Component__RAMDevice() override;
    static const GeneratedDescription& describe();

    void init() override;
    void terminate() override;

    // "ram_contents": `size` bytes, 0 standing for the whole 64-bit space; an access
    // running past the end goes on at address 0.
    uint64_t get_ram_contents_length() const { return size; }
    // The register entries of the base stay visible beside the memory ones.
    using GeneratedComponentBase::debug_read;
    using GeneratedComponentBase::debug_write;
    int debug_read(uint32_t space, uint32_t block, uint64_t address, uint32_t count, uint64_t* values,
                   bool sideEffects, fab::MemoryAccessContext* context);
    int debug_write(uint32_t space, uint32_t block, uint64_t address, uint32_t count, const uint64_t* values,
                    bool sideEffects, fab::MemoryAccessContext* context);

    PVBus_63 pvbus;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    void fixSlaveSize(fab::Params& slave) const;

    uint64_t size = 0x100000000;
    uint32_t fill1 = 0xdfdfdfcf;
    uint32_t fill2 = 0xcfdfdfdf;
    bool enable_atomic_ops = false;

    // Connected to the slave's "control" at init; the checkpoint works through it.
    pv::BusSlaveControl control;
    // Connected at construction; the debugger's contents view reads through it, so it
    // answers before init too.
    PVBusSlaveControl_63 generatedControl;
    std::unique_ptr<PVBusSlaveMemoryCP> checkpoint;
};
HALVANE_GENERATED_FACTORY(RAMDevice)

}  // namespace IoT_Halvane_2400_NMS
