#pragma once

// The debug target of a bus slave: the generic component debug target with the slave's
// four trace sources, two architectural warnings (a read of memory never written, an
// exclusive access no exclusive monitor covers) and two information sources (atomic
// operations carried out in the slave's storage, every change of direct memory access).

#include <string>

#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Trace/FABTraceSource.h"
#include "Framework/Debug/VESKBase.h"

namespace pv {

class BusSlave::BusSlave_VESK : public fab::VESKBase
{
public:
    struct warning_uninitialized_data_read_t
        : trace_source_t<void(unsigned long, unsigned char, unsigned long, unsigned long)>
    {
        void init() override;
    };
    struct warning_unmonitored_exclusive_access_t : trace_source_t<void(unsigned long, bool, unsigned int)>
    {
        void init() override;
    };
    using Bytes = fab::size_and_pointer<16>;
    struct atomic_slave_access_t : trace_source_t<void(unsigned int, unsigned long, bool, unsigned int,
                                                       unsigned int, Bytes, Bytes, Bytes, Bytes)>
    {
        void init() override;
    };
    struct bus_slave_dmi_t : trace_source_t<void(unsigned int, unsigned long, unsigned int, unsigned long)>
    {
        void init() override;
    };

    // Named after the slave's instance; class "PVBusSlave", the system's release as
    // version.
    BusSlave_VESK(const std::string& name, fab::ComponentBase* simulationEngine);
    ~BusSlave_VESK() override;

    // Initialises the four sources and registers them with the target's component
    // trace, in the order of the members.
    void registerTraceSources();

    warning_uninitialized_data_read_t uninitializedDataRead;
    warning_unmonitored_exclusive_access_t unmonitoredExclusiveAccess;
    atomic_slave_access_t atomicSlaveAccess;
    bus_slave_dmi_t dmi;
};

}  // namespace pv
