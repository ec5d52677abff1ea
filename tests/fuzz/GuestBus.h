#pragma once

// A guest's accesses to a device's register window, of 1, 2 or 4 bytes; what a refused
// access reads is 0. The accesses are secure, and privileged when asked for.

#include <cstdint>

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Masters/PVBusMasterHelper.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"

namespace halvane_fuzz {

class GuestBus
{
public:
    explicit GuestBus(fab::Port& target, bool privileged = false)
    {
        attributes.setFlag(pv::ATTR_PRIVILEGED, privileged);
        master.init(0, "cpu", nullptr, nullptr);
        master >> target;
    }
    uint32_t read(uint64_t address, uint32_t bytes = 4)
    {
        uint64_t data = 0;
        auto record = buffer(&data, bytes);
        ACE::Payload ace;
        master.read(&attributes, &ace, address, &record);
        return uint32_t(data);
    }
    void write(uint64_t address, uint32_t value, uint32_t bytes = 4)
    {
        uint64_t data = value;
        auto record = buffer(&data, bytes);
        ACE::Payload ace;
        master.write(&attributes, &ace, address, &record);
    }

private:
    static pv::RandomContextTransactionGenerator::buffer_t buffer(uint64_t* data, uint32_t bytes)
    {
        pv::RandomContextTransactionGenerator::buffer_t record;
        record.widthCode = pv::accessWidthFromBytes(bytes);
        record.beatCount = 1;
        record.data = reinterpret_cast<uint8_t*>(data);
        return record;
    }

    pv::TransactionAttributes attributes;
    pv::pvbusmaster_t master;
};

}  // namespace halvane_fuzz
