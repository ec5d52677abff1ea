#pragma once

// Bus masters over one bus slave with the sparse storage switched on by a configuration
// file of the test's own. The storage is attached once per process, so a rig must be
// the first thing of its process to build a bus master: each case runs in a fresh one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "tests/Bus/CountingHop.h"

namespace fastram_test {

// Counts the accesses that travel the bus between the masters and the slave.
using bus_test::CountingHop;

using Record = pv::RandomContextTransactionGenerator::buffer_t;

struct Rig
{
    // `config` becomes the configuration file; the slave has `slaveSize` bytes of memory
    // (0: the whole space) and one master per name.
    Rig(const std::string& config, uint64_t slaveSize, const std::vector<std::string>& masterNames)
    {
        const std::string path = ::testing::TempDir() + "fastram_rig_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg";
        std::ofstream(path) << config;
        setenv("PLINTOR_FASTRAM", path.c_str(), 1);
        slave = std::make_unique<pv::BusSlave>("slave", nullptr, slaveSize, pv::ACCESS_64_BITS);
        EXPECT_TRUE(hop.out >> slave->getBusPort());
        EXPECT_TRUE(slaveControl >> slave->getSlaveControlPort());
        slaveControl.setAccess(0, ~0ul, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        for (const std::string& name : masterNames) {
            masters.emplace_back(static_cast<pv::BusMaster*>(factory->instantiate(name, nullptr, fab::Params())));
            controls.emplace_back(new pv::TransactionMasterControl());
            EXPECT_TRUE(masters.back()->findPort("pvbus_m") >> hop.in);
            EXPECT_TRUE(*controls.back() >> masters.back()->findPort("control"));
        }
        factory->dereference();
    }
    ~Rig()
    {
        masters.clear();  // masters drop their channels before the pages go
        slave.reset();
    }

    pv::RandomContextTransactionGenerator* randomContext(size_t master)
    {
        return controls[master]->createRandomContextTransactionGenerator();
    }
    pv::StreamingTransactionGenerator* streaming(size_t master)
    {
        return controls[master]->createStreamingTransactionGenerator();
    }

    CountingHop hop;
    pv::BusSlaveControl slaveControl;
    std::unique_ptr<pv::BusSlave> slave;
    std::vector<std::unique_ptr<pv::TransactionMasterControl>> controls;
    std::vector<std::unique_ptr<pv::BusMaster>> masters;
};

// One 64-bit beat at `address` through a random-context generator.
inline pv::Tx_Result access64(pv::RandomContextTransactionGenerator* generator, bool write, uint64_t address,
                              uint64_t* value, bool nonSecure = false)
{
    pv::TransactionAttributes attributes;
    attributes.setFlag(pv::ATTR_NON_SECURE, nonSecure);
    ACE::Payload ace;
    Record record;
    record.widthCode = pv::ACCESS_64_BITS;
    record.beatCount = 1;
    record.data = reinterpret_cast<uint8_t*>(value);
    return write ? generator->write(&attributes, &ace, address, &record)
                 : generator->read(&attributes, &ace, address, &record);
}

}  // namespace fastram_test
