#include "Platform/Generated/Storage/RAMDevice.h"

#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/SlaveMemoryCheckpoint.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Platform/Generated/Storage/StorageContents.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum RamChild : std::size_t
{
    RamBusSlave,
};

constexpr ParameterRecord RamSlaveSizeFilter[] = {
    setByParent(intParameter(0x1000000F, "size", "Memory Size", 0, FullRangeMax, 0, "0")),
};

fab::ComponentFactory* ramSlaveFactory()
{
    return PVBusSlave_GetFactory();
}

}  // namespace

using ParameterFilter_bus_slave_of_PVBusSlave_to_RAMDevice = TableParameterFilter<RamSlaveSizeFilter>;

const GeneratedDescription& Component__RAMDevice::describe()
{
    using C = Component__RAMDevice;
    static const PropertyTable properties = makePropertyTable(
        {"RAMDevice", "Peripheral", "RAM device, can be dynamic or static ram.", ReleaseVersionText});
    static const GeneratedParameter parameters[] = {
        parameter<&C::size>(
            intParameter(0x1000000F, "size", "Memory Size", FullRangeMin, FullRangeMax, 0x100000000, "0x100000000")),
        parameter<&C::fill1>(intParameter(0x10000012, "fill1",
                                          "Fill pattern 1, initialise memory at start of simulation with alternating "
                                          "fill1, fill2 pattern",
                                          FullRangeMin, FullRangeMax, 0xdfdfdfcf, "0xdfdfdfcf")),
        parameter<&C::fill2>(intParameter(0x10000013, "fill2",
                                          "Fill pattern 2, initialise memory at start of simulation with alternating "
                                          "fill1, fill2 pattern",
                                          FullRangeMin, FullRangeMax, 0xcfdfdfdf, "0xcfdfdfdf")),
        parameter<&C::enable_atomic_ops>(
            boolParameter(0x10000014, "enable_atomic_ops", "Supports Atomic Operations", false, "false")),
    };
    static const GeneratedChild children[] = {
        {"bus_slave", ramSlaveFactory, makeFilter<ParameterFilter_bus_slave_of_PVBusSlave_to_RAMDevice>,
         fixedBy<&C::fixSlaveSize>()},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

Component__RAMDevice::Component__RAMDevice(const char* name, fab::SimulationContext* context,
                                           const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
}

Component__RAMDevice::~Component__RAMDevice() = default;

void Component__RAMDevice::fixSlaveSize(fab::Params& slave) const
{
    fab::Params::ParamRef(slave, "size") = static_cast<unsigned long>(size);
}

void Component__RAMDevice::add_abstractports__()
{
    publishSlavePort("pvbus", pvbus);
}

void Component__RAMDevice::wire_connectionmap__()
{
    pvbus.connectTo(childPort(RamBusSlave, "pvbus_s"), fab::EdgeLabelPtr());
    generatedControl.connectTo(childPort(RamBusSlave, "control"), fab::EdgeLabelPtr());
}

void Component__RAMDevice::init()
{
    GeneratedComponentBase::init();
    control.connectTo(childPort(RamBusSlave, "control"), fab::EdgeLabelPtr());
    control.setFillPattern(fill1, fill2);
    control.setAccess(0, size, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    if (enable_atomic_ops) {
        pv::slave_config_t config;
        config.executeAtomicOperations();
        control.configure(&config);
    }
    fab::VESKBase* target = getDebugTarget();
    checkpoint.reset(new PVBusSlaveMemoryCP(target, &control, size, childAs<pv::BusSlave>(RamBusSlave)));
    if (!target)
        return;
    // The registry keeps an entry of a higher revision that is there already.
    if (auto* registry = dynamic_cast<vadedi::CAInterfaceRegistryIF*>(
            target->ObtainInterface(vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr)))
        registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), 0, checkpoint.get());
}

void Component__RAMDevice::terminate()
{
    checkpoint.reset();
    GeneratedComponentBase::terminate();
}

int Component__RAMDevice::debug_read(uint32_t, uint32_t, uint64_t address, uint32_t count, uint64_t* values, bool,
                                     fab::MemoryAccessContext* context)
{
    return readStorageContents(generatedControl.getReadStorage, size, address, contentsByteCount(count, context),
                               values);
}

int Component__RAMDevice::debug_write(uint32_t, uint32_t, uint64_t address, uint32_t count, const uint64_t* values,
                                      bool, fab::MemoryAccessContext* context)
{
    return writeStorageContents(generatedControl.getWriteStorage, size, address, contentsByteCount(count, context),
                                values);
}

}  // namespace IoT_Halvane_2400_NMS
