#pragma once

// The control port of a bus slave, through which the device model that embeds the slave
// declares access modes per range, provides host storage, sets the fill pattern of
// unwritten memory, takes direct pointers into the slave's storage, walks the regions
// that hold storage, configures the slave's features and resets its bus interface.

#include "Framework/Bus/Slaves/PVBusSlaveTypes.h"
#include "Framework/Debug/PortConnectorTable.h"

#define HALVANE_BUS_SLAVE_CONTROL_BEHAVIOURS(BEHAVIOUR)                                                        \
    BEHAVIOUR(Slave, setFillPattern, (void(unsigned int, unsigned int)))                                       \
    BEHAVIOUR(Slave, setAccess, (void(unsigned long, unsigned long, pv::accessType, pv::accessMode)))          \
    BEHAVIOUR(Slave, getReadStorage, (unsigned char const*(unsigned long, unsigned long*)))                    \
    BEHAVIOUR(Slave, getWriteStorage, (unsigned char*(unsigned long, unsigned long*)))                         \
    BEHAVIOUR(Slave, getRegionIterHandle, (unsigned int()))                                                    \
    BEHAVIOUR(Slave, getNextRegionInfo, (bool(unsigned int, pv::PVBusSlaveRegionInfo*)))                       \
    BEHAVIOUR(Slave, closeRegionIterHandle, (void(unsigned int)))                                              \
    BEHAVIOUR(Slave, provideReadStorage, (void(unsigned long, unsigned long, unsigned char const*)))           \
    BEHAVIOUR(Slave, provideReadStorageEx, (void(unsigned long, unsigned long, unsigned char const*, double))) \
    BEHAVIOUR(Slave, provideWriteStorage, (void(unsigned long, unsigned long, unsigned char*)))                \
    BEHAVIOUR(Slave, provideWriteStorageEx, (void(unsigned long, unsigned long, unsigned char*, double)))      \
    BEHAVIOUR(Slave, provideReadWriteStorage, (void(unsigned long, unsigned long, unsigned char*)))            \
    BEHAVIOUR(Slave, provideReadWriteStorageEx,                                                                \
              (void(unsigned long, unsigned long, unsigned char*, double, double)))                            \
    BEHAVIOUR(Slave, configure, (void(pv::slave_config_t*)))                                                   \
    BEHAVIOUR(Slave, reset, (void()))

namespace pv {

class BusSlaveControl : public fab::Port
{
public:
    HALVANE_BUS_SLAVE_CONTROL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_MEMBER)

    BusSlaveControl();
    ~BusSlaveControl() override;
};

}  // namespace pv

#include "Framework/Bus/BusConnectorInstances.h"
