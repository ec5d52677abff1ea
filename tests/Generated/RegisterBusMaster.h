/*
 * Turns plain read and write calls into single-beat transactions on a bound port. Each call wraps
 * a 64-bit host variable in a one-beat buffer, sends it with the shared attributes and hands back
 * the transaction's result, so a test can also expect an abort; the 32-bit forms demand OK
 * instead. A debug flag once set applies to later accesses until it is cleared.
 */
#pragma once

// A bus master of the framework wired to the bus port of a register block, with the
// master id and debug flag of its accesses.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Masters/PVBusMasterHelper.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"

namespace register_test {

class BusMaster
{
public:
    explicit BusMaster(fab::Port& target)
    {
        master.init(0, "cpu", nullptr, nullptr);
        EXPECT_TRUE(master >> target);
    }

    pv::Tx_Result read(uint64_t address, uint64_t& value, uint32_t bytes = 4)
    {
        uint64_t data = 0;
        pv::RandomContextTransactionGenerator::buffer_t record = buffer(bytes, &data);
        ACE::Payload ace;
        const pv::Tx_Result result = master.read(&attributes, &ace, address, &record);
        // Assigned whatever the result, so after a refused read the caller gets what the transfer
        // left in data, which is zero if nothing was stored.
        value = data;
        return result;
    }
    pv::Tx_Result write(uint64_t address, uint64_t value, uint32_t bytes = 4)
    {
        pv::RandomContextTransactionGenerator::buffer_t record = buffer(bytes, &value);
        ACE::Payload ace;
        return master.write(&attributes, &ace, address, &record);
    }
    // A 32-bit access that must succeed.
    uint32_t read32(uint64_t address)
    {
        uint64_t value = 0;
        EXPECT_EQ(read(address, value), pv::Tx_Result::OK) << "read of 0x" << std::hex << address;
        return uint32_t(value);
    }
    void write32(uint64_t address, uint32_t value)
    {
        EXPECT_EQ(write(address, value), pv::Tx_Result::OK) << "write of 0x" << std::hex << address;
    }
    void setDebug(bool debug) { attributes.setFlag(pv::ATTR_DEBUG, debug); }

    pv::TransactionAttributes attributes;

private:
    static pv::RandomContextTransactionGenerator::buffer_t buffer(uint32_t bytes, uint64_t* data)
    {
        pv::RandomContextTransactionGenerator::buffer_t record;
        record.widthCode = pv::accessWidthFromBytes(bytes);
        record.beatCount = 1;
        // No copy is made: the record points at the caller's variable, which must outlive the
        // transaction.
        record.data = reinterpret_cast<uint8_t*>(data);
        return record;
    }

    pv::pvbusmaster_t master;
};

}  // namespace register_test
