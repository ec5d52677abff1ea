#pragma once

// Saves and restores the memory of one bus slave through its control port: the regions
// that hold storage (pages that follow each other as one) go into the array "regions" of
// the stream "root" as {"base", "size"}, their bytes one after the other into the raw
// stream "data". Restoring reads the bytes into new storage, without bus accesses, which
// the slave takes over (BusSlave::adoptStorage), or which is copied into the storage its
// control port hands out where the checkpoint has no slave, once the whole stream was read
// and passed.

#include <cstdint>
#include <vector>

#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"

namespace pv {
class BusSlave;
}

class PVBusSlaveMemoryCP : public cp::BaseCheckpoint
{
public:
    // `port`: the owner's port connected to the slave's "control". `slaveSize`: the size of
    // the slave's address space, 0 for the whole 64-bit space; a restore refuses regions
    // beyond it. `slave`: the bus slave behind the port, which takes a restore's new
    // storage over as its own; null where the port is not a bus slave's own. None owned.
    explicit PVBusSlaveMemoryCP(vadedi::CAInterface* componentInterface, pv::BusSlaveControl* port = nullptr,
                                uint64_t slaveSize = 0, pv::BusSlave* slave = nullptr);
    ~PVBusSlaveMemoryCP() override;

    void state() override;
    // A restore gives the slave its bytes only once every check of them passed.
    bool restores_all_or_nothing() const override { return true; }

private:
    struct Region
    {
        uint64_t base;
        uint64_t size;
    };
    static bool startsBefore(const Region& a, const Region& b) { return a.base < b.base; }

    void save(cp::SerializationInterface& root);
    // The slave's regions that hold storage, in address order, those that follow each
    // other as one.
    std::vector<Region> listRegions() const;
    void restore(cp::SerializationInterface& root);
    // The regions of a restore, refused unless they fit the slave.
    std::vector<Region> readRegions(cp::SerializationInterface& root) const;
    // Refuses a restored list whose regions overlap or do not lie in the slave.
    void checkFits(uint64_t count, const std::vector<Region>& regions) const;

    pv::BusSlaveControl* port_;
    uint64_t slaveSize_;
    pv::BusSlave* slave_;
};
