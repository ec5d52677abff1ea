/*
 * Answers every bus access to a region with an optional message and then either an abort or a
 * plain completion. Requests travel from the published port through a bus slave to the device
 * port, whose bindings lead to read() and write(). The behaviour is fixed by parameters that the
 * constructor reads once. The factory part declares those parameters to the framework and creates
 * the components.
 */
#include "Platform/Generated/SoC/WarningMemory.h"

#include <cstring>

#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"

namespace WarningMemory_NS {

namespace {

constexpr int WarningLevel = 0;
// The region wraps at 4 GiB.
constexpr unsigned long RegionSize = 0x100000000ul;

// The fallback applies when the parameter set has no such entry. The constructor's fallbacks for
// the four flags repeat the defaults declared in targetData(), so a change to one belongs in both
// places.
bool flagOf(const fab::Params& params, const char* name, bool fallback)
{
    return params.getWithDefault<bool>(name, fallback);
}

// The value of a write as its message shows it: the data of a 1- to 8-byte write, the OR
// of the two halves of a 16-byte one, 0 otherwise.
uint64_t writtenValue(const pv::WriteTransaction& tx)
{
    const uint32_t width = tx.getAccessByteWidth();
    if (width == 16 && tx.payload->data) {
        // Copied because the payload is a byte buffer that need not be aligned for 64-bit loads.
        // The OR is for display only and cannot be split again: halves of 0x1 and 0x10 show as
        // 0x11.
        uint64_t halves[2];
        std::memcpy(halves, tx.payload->data, sizeof halves);
        return halves[0] | halves[1];
    }
    // A 16-byte write without a data pointer ends here too and shows as 0.
    return width <= 8 ? tx.getData<uint64_t>() : 0;
}

}  // namespace

WarningMemory::WarningMemory(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : fab::Component(name, context),
      warn_on_reads(flagOf(params, "warn_on_reads", true)),
      warn_on_writes(flagOf(params, "warn_on_writes", true)),
      abort_on_reads(flagOf(params, "abort_on_reads", false)),
      abort_on_writes(flagOf(params, "abort_on_writes", false)),
      read_data(params.getWithDefault<uint64_t>("read_data", 0)),
      warning(params.getWithDefault<std::string>("warning", ""))
{
    // The slave has to exist before the two connections below can be made: its bus port takes what
    // arrives at "pvbus", and its device side hands it to the bindings.
    pv::BusSlave* slave = PVBusSlave_Create(subcompHierName("pvbusslave"), context, RegionSize, pv::ACCESS_64_BITS);
    add(slave);
    publishPeerPort("pvbus", pvbus);
    pvbus.connectTo(slave->getBusPort(), fab::EdgeLabelPtr());
    slave->getDevice().connectTo(device, fab::EdgeLabelPtr());
    device.read.addBinding(fab::memberBinding(this, &WarningMemory::read));
    device.debugRead.addBinding(fab::memberBinding(this, &WarningMemory::read));
    device.write.addBinding(fab::memberBinding(this, &WarningMemory::write));
    device.debugWrite.addBinding(fab::memberBinding(this, &WarningMemory::write));
}

// The message comes before the abort decision, so an aborted read is still reported, with ",
// Aborting" at its end.
pv::Tx_Result WarningMemory::read(pv::ReadTransaction tx)
{
    if (warn_on_reads)
        message(WarningLevel, "%s: Read %d bytes from 0x%lx%s.\n", warning.c_str(), int(tx.getAccessByteWidth()),
                static_cast<unsigned long>(tx.address), abort_on_reads ? ", Aborting" : "");
    if (abort_on_reads)
        return pv::Tx_Result::ABORT;
    const uint32_t width = tx.getAccessByteWidth();
    // An 8-byte read gets the whole value; other widths pick bytes by address. With read_data
    // 0x1122334455667788, a 2-byte read at 0x1002 takes bytes 2 and 3, which are 0x66 and 0x55. A
    // 16-byte read gets the value twice. Without a data buffer nothing is filled in, and the read
    // still completes.
    if (width == 8) {
        tx.setReturnData<uint64_t>(read_data);
    } else if (tx.payload->data) {
        // Byte i of the reply is byte (address + i) mod 8 of the value: a reply never
        // reaches past it.
        for (uint32_t i = 0; i < width; ++i)
            tx.payload->data[i] = uint8_t(read_data >> (8 * ((tx.address + i) % 8)));
    }
    return pv::Tx_Result::OK;
}

pv::Tx_Result WarningMemory::write(pv::WriteTransaction tx)
{
    if (warn_on_writes)
        message(WarningLevel, "%s: Write %d bytes 0x%lx to 0x%lx. %s.\n", warning.c_str(),
                int(tx.getAccessByteWidth()), static_cast<unsigned long>(writtenValue(tx)),
                static_cast<unsigned long>(tx.address), abort_on_writes ? "Aborting" : "Ignoring");
    // An ignored write returns OK, so the bus master cannot tell it from a write that was stored.
    return abort_on_writes ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
}

void WarningMemory_Factory::TargetDescription::targetData()
{
    peripheral("WarningMemory", "WarningMemory");
    internal_param("diagnostics", 0, 4, 2, false, "Diagnostics 0-4 (0:FATAL 1:ERROR 2:WARNING 3:INFO 4:DEBUG - DEFAULT==2)");
    internal_param("warn_on_reads", true, false, "Generate Warn on reads");
    internal_param("warn_on_writes", true, false, "Generate Warn on writes");
    internal_param("abort_on_reads", false, false, "Generate Abort on reads");
    internal_param("abort_on_writes", false, false, "Generate Abort on writes");
    internal_param("read_data", 0, UINT64_MAX, 0, false, "Data to return on reads, if not aborting");
    internal_param("warning", "Invalid access", false, "Warning string");
}

// A function-local static exists by the time the factory's constructor passes its target info to
// the base class, whatever the order in which other statics are initialised.
WarningMemory_Factory::TargetDescription& WarningMemory_Factory::bti()
{
    static TargetDescription description;
    return description;
}

WarningMemory_Factory::WarningMemory_Factory() : fab::PLComponentFactory(*bti().getTargetInfo()) {}

fab::ComponentBase* WarningMemory_Factory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                       const fab::Params& params)
{
    return new WarningMemory(name, context, params);
}

}  // namespace WarningMemory_NS

// Each call allocates another factory, but they all share the one description from bti().
WarningMemory_NS::WarningMemory_Factory* WarningMemory_GetFactory()
{
    return new WarningMemory_NS::WarningMemory_Factory;
}
