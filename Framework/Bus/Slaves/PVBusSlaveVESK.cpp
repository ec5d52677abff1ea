/*
 * Gives each of a bus slave's four trace sources its event name, field descriptions and, where a
 * field holds a code, a text for each value, then registers them with the target's component
 * trace. The constructor fills in the target's name and version; the sources are described later,
 * when registerTraceSources runs their init methods. Each init lists its fields in the order of
 * the argument types in the source's signature, so the two must change together.
 */
#include "Framework/Bus/Slaves/PVBusSlaveVESK.h"

#include <cstdio>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Trace/FABComponentTrace.h"

namespace pv {

namespace {

// Descriptions with symbols are built once: every slave's sources share their symbol texts.
using Description = trace_source_details::description;

}  // namespace

void BusSlave::BusSlave_VESK::warning_uninitialized_data_read_t::init()
{
    nameIfUnnamed("ArchMsg.Warning.uninitialized_data_read",
                  "Unwritten data read warning for ACCESSMODE_TRACKED_MEMORY.\nDISPLAY At %{PADDR:x}, %{WIDTH:d}bit read "
                  "contains uninitialized bytes in position %{MASK:x}");
    // The two masks split a 128-bit access: an uninitialised byte 9 covers bits 72 to 79, which
    // are bits 8 to 15 of MASK2. The display text above shows MASK alone.
    describe_fields("PADDR", "Physical address", "WIDTH", "Bit width of access", "MASK",
                    "Set bits indicate uninitialized data in bits [63:0]", "MASK2",
                    "Set bits indicate uninitialized data in bits [127:64]");
}

void BusSlave::BusSlave_VESK::warning_unmonitored_exclusive_access_t::init()
{
    nameIfUnnamed("ArchMsg.Warning.unmonitored_exclusive_access",
                  "Exclusive access to address not covered by an exclusive monitor.\nDISPLAY Exclusive %{NS:(|non-}secure "
                  "%{DIRECTION:(write to|read from)} physical address %{PADDR:x} not covered by an exclusive monitor");
    // Here 0 is a write and 1 a read, the reverse of accessType, so an accessType value can't be
    // passed on as it is.
    static const Description direction = Description("Access direction (read/write)")(0, "write")(1, "read");
    describe_fields("PADDR", "Physical address", "NS", "Transaction is Non-Secure", "DIRECTION", direction);
}

void BusSlave::BusSlave_VESK::atomic_slave_access_t::init()
{
    nameIfUnnamed("ATOMIC_SLAVE_ACCESS", "Information on the atomic operation at slave side.");
    // The codes jump from 9 to 16; values 10 to 15 have no text.
    static const Description operation = Description("Type of atomic operation")(0, "atomic_add")(
        1, "atomic_bit_clear")(2, "atomic_exclusive_or")(3, "atomic_bit_set")(4, "atomic_signed_max")(
        5, "atomic_signed_min")(6, "atomic_unsigned_max")(7, "atomic_unsigned_min")(8, "atomic_swap")(
        9, "atomic_compare_and_swap")(16, "atomic_metadata_op");
    static const Description result =
        Description("Result of atomic access")(0, "SUCCESS")(1, "READ_FAIL")(2, "WRITE_FAIL");
    describe_fields("MASTER", "ID of master which initiated the transaction", "PADDR", "Physical address", "NS",
                    "Transaction is Non-Secure", "OPERATION", operation, "ACCESS_RESULT", result, "OPERAND_VALUE", "Incoming operand value provided by core", "COMPARE_VALUE",
                    "Value to be compared with memory by CAS", "LOAD_VALUE",
                    "Value to be loaded from memory as a result of atomic operation", "STORE_VALUE",
                    "Value to be stored to memory as a result of atomic operation");
}

void BusSlave::BusSlave_VESK::bus_slave_dmi_t::init()
{
    nameIfUnnamed("DMI_BUS_SLAVE", "Information on DMI memory operations at slave side.");
    // The numbers repeat the values of DMIOperation, so a change to that enum has to be made here
    // too.
    static const Description operation = Description("DMI Operation")(0, "CHANNEL_READ_ACCESS_READ")(
        1, "CHANNEL_READ_ACCESS_WRITE")(2, "CHANNEL_WRITE_ACCESS_READ")(3, "CHANNEL_WRITE_ACCESS_WRITE")(4, "CLEAR")(
        5, "SET_STORAGE");
    describe_fields("DMI_OPERATION", operation, "ADDRESS", "Adress of DMI operation", "SIZE", "Size of DMI operation", "STORAGE",
                    "Storage pointer");
}

BusSlave::BusSlave_VESK::BusSlave_VESK(const std::string& name, fab::ComponentBase* simulationEngine)
    : fab::VESKBase(name, simulationEngine)
{
    // Three 32-bit numbers of up to 10 digits, two dots and the terminator take at most 33 bytes.
    char version[64];
    std::snprintf(version, sizeof version, "%u.%u.%u", cp::release_version[0], cp::release_version[1],
                  cp::release_version[2]);
    vadedi::AssignString(features.targetName, "PVBusSlave", sizeof features.targetName);
    vadedi::AssignString(features.targetVersion, version, sizeof features.targetVersion);
}

BusSlave::BusSlave_VESK::~BusSlave_VESK() = default;

void BusSlave::BusSlave_VESK::registerTraceSources()
{
    // Null when the target offers no component trace; the sources are then still initialised but
    // not registered.
    auto* trace =
        dynamic_cast<fab::ComponentTrace*>(ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    // The same four objects are listed under two base types, one for init and one for
    // registration. Both arrays need the same order, as one index serves both, and init comes
    // first so that a source is registered with its name and fields set.
    trace_source_details::base* sources[] = {&uninitializedDataRead, &unmonitoredExclusiveAccess,
                                             &atomicSlaveAccess, &dmi};
    fab::EventSourceBase* events[] = {&uninitializedDataRead, &unmonitoredExclusiveAccess, &atomicSlaveAccess,
                                      &dmi};
    for (unsigned i = 0; i < 4; ++i) {
        sources[i]->init();
        if (trace)
            trace->RegisterTraceSource(events[i]);
    }
}

}  // namespace pv
