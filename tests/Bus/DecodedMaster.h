#pragma once

// A bus master behind a decoder, with their control ports: the peer of a slave reached
// through a route whose window and translation a test chooses.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Components/Core/FABParams.h"

namespace bus_test {

struct DecodedMaster
{
    DecodedMaster()
    {
        pv::BusDecoderFactory* decoders = PVBusDecoder_GetFactory();
        decoder.reset(static_cast<pv::BusDecoder*>(decoders->instantiate("decoder", nullptr, fab::Params())));
        decoders->dereference();
        pv::BusMasterFactory* masters = PVBusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(masters->instantiate("master", nullptr, fab::Params())));
        masters->dereference();
        EXPECT_TRUE(map >> decoder->findPort("pvbus_m_range"));
        EXPECT_TRUE(master->findPort("pvbus_m") >> decoder->findPort("pvbus_s"));
        EXPECT_TRUE(control >> master->findPort("control"));
    }
    ~DecodedMaster()
    {
        master.reset();  // masters drop their channels before the decoder and the slave go
        decoder.reset();
    }

    // Routes the master's [low, high] to the slave's addresses from `slaveLow` on.
    void route(uint64_t low, uint64_t high, uint64_t slaveLow, pv::Bus& slavePort)
    {
        EXPECT_TRUE(*map.mapRange(low, high, slaveLow, slaveLow + (high - low)) >> slavePort);
    }

    pv::AddressMapControl map;
    pv::TransactionMasterControl control;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<pv::BusMaster> master;
};

}  // namespace bus_test
