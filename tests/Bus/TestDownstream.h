#pragma once

// The slave side of the bus in master tests: a bus port that serves channel accesses
// from 64 KiB of page-aligned host memory at address 0, as a decoder and a memory would.
// It can narrow each channel to a window (as a decoder narrows to a page), grant direct
// access to the page, answer with a chosen result, and run a hook in the middle of an
// access. MasterRig joins a master's bus port and channel bus master to it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Framework/Bus/Masters/ChannelBusMaster.h"
#include "Framework/Bus/Coherency/FarAtomic.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Scheduling/PortBinding.h"

namespace bus_test {

constexpr uint64_t PAGE = 0x1000;

class TestDownstream
{
public:
    static constexpr uint64_t MEMORY_SIZE = 0x10000;

    TestDownstream() : memory_(static_cast<uint8_t*>(std::aligned_alloc(PAGE, MEMORY_SIZE)), &std::free)
    {
        for (uint64_t i = 0; i < MEMORY_SIZE; ++i)
            memory_[i] = uint8_t(i * 7 + 1);
        port.doReadAccess.addBinding(fab::memberBinding(this, &TestDownstream::readAccess));
        port.doWriteAccess.addBinding(fab::memberBinding(this, &TestDownstream::writeAccess));
    }

    uint8_t* memory() { return memory_.get(); }

    // Configuration.
    std::vector<fab::range_t<uint64_t>> windows;  // a channel is narrowed to the one holding its access
    bool narrowToPage = false;                    // otherwise to the access's page
    bool grantPages = false;                      // a wanted grant covers the access's page
    bool grantWrites = true;                      // the grant includes a write pointer
    pv::Tx_Result answer = pv::Tx_Result::OK;
    std::function<void(pv::Payload&)> duringAccess;  // run once per access, before it is served

    // What was seen.
    unsigned reads = 0;
    unsigned writes = 0;
    unsigned serviceRequests = 0;
    uint64_t lastAddress = 0;
    uint64_t lastServiceId = 0;
    uint64_t lastLocalTime = 0;
    bool lastCompanionRequest = false;
    pv::TransactionAttributes lastAttributes;
    const void* lastChannel = nullptr;
    std::vector<const void*> channelsSeen;

    pv::Bus port;

private:
    pv::Tx_Result readAccess(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        ++reads;
        return serve(request, true);
    }
    pv::Tx_Result writeAccess(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        ++writes;
        return serve(request, false);
    }

    template <typename A>
    pv::Tx_Result serve(pv::DownstreamRequest<A>* request, bool read)
    {
        pv::Payload& payload = *request->payload;
        pv::Channel<A>& channel = *request->channel;
        lastAddress = request->address;
        lastAttributes = channel.attributes;
        lastLocalTime = payload.localTime;
        lastCompanionRequest = payload.companionRequest;
        lastChannel = &channel;
        channelsSeen.push_back(&channel);
        narrow(channel, request->address);
        if (duringAccess)
            duringAccess(payload);
        if (payload.userPayload && payload.userPayload->isServiceRequest())
            return serveService(*payload.userPayload);
        if (payload.prefetchWanted)
            grant(payload, request->address);
        return moveData(payload, request->address, read);
    }

    template <typename A>
    void narrow(pv::Channel<A>& channel, uint64_t address)
    {
        fab::range_t<uint64_t> window(address & ~(PAGE - 1), address | (PAGE - 1));
        for (const auto& candidate : windows) {
            if (candidate.contains(address))
                window = candidate;
        }
        if (narrowToPage || !windows.empty())
            channel.remap(pv::remap_range_t<unsigned long>::identity(window));
    }

    pv::Tx_Result serveService(pv::UserPayloadBase& service)
    {
        ++serviceRequests;
        lastServiceId = service.serviceId;
        if (service.serviceId == far_atomic::FAR_ATOMIC_SERVICE_ID)
            static_cast<far_atomic::FarAtomic*>(service.serviceData)->performed = true;
        return pv::Tx_Result::WONTPREFETCH;
    }

    void grant(pv::Payload& payload, uint64_t address)
    {
        if (!grantPages || address >= MEMORY_SIZE)
            return;
        const uint64_t page = address & ~(PAGE - 1);
        payload.setPrefetchRange(fab::range_t<uint64_t>(page, page + PAGE - 1));
        payload.prefetchReadPtr = memory() + page;
        payload.readGrantValid = true;
        if (grantWrites) {
            payload.prefetchWritePtr = memory() + page;
            payload.writeGrantValid = true;
        }
    }

    pv::Tx_Result moveData(pv::Payload& payload, uint64_t address, bool read)
    {
        const uint32_t width = payload.getByteWidth();
        if (answer != pv::Tx_Result::OK || width == 0) {
            while (payload.nextBeat(answer)) {
            }
            return answer;
        }
        uint64_t beatAddress = address;
        do {
            if (beatAddress + width > MEMORY_SIZE) {
                while (payload.nextBeat(pv::Tx_Result::ABORT)) {
                }
                return pv::Tx_Result::ABORT;
            }
            if (read)
                std::memcpy(payload.data, memory() + beatAddress, width);
            else
                std::memcpy(memory() + beatAddress, payload.data, width);
            beatAddress += width;
        } while (payload.nextBeat(pv::Tx_Result::OK));
        return pv::Tx_Result::OK;
    }

    std::unique_ptr<uint8_t[], void (*)(void*)> memory_;
};

// A master's bus port and channel bus master, connected to a test downstream.
struct MasterRig
{
    MasterRig() { EXPECT_TRUE(masterPort >> downstream.port); }
    // What a component below reports when its part of the bus map changes.
    void busMapChanged(uint64_t base, uint64_t size) { downstream.port.busMapChanged(base, size); }

    TestDownstream downstream;
    pv::Bus masterPort;
    pv::ChannelBusMaster bus{masterPort};
};

// Records what the channels of a master report to it.
struct RecordingObserver : pv::BusMasterObserver
{
    void invalidateDirectMemPtr(fab::range_t<unsigned long> range) override { invalidated.push_back(range); }
    void busDeadlock(bool m, bool i, bool s) override { deadlocks.push_back({m, i, s}); }

    struct Deadlock
    {
        bool master, interconnect, slave;
        bool operator==(const Deadlock& o) const
        {
            return master == o.master && interconnect == o.interconnect && slave == o.slave;
        }
    };
    std::vector<fab::range_t<unsigned long>> invalidated;
    std::vector<Deadlock> deadlocks;
};

}  // namespace bus_test
