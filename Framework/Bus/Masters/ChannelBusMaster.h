#pragma once

// The channel side of a bus master: the first handler of every channel the master
// builds (it puts the access onto the master's bus port), the master's read and write
// channel caches, its bus-deadlock trace source, and the master's reaction to bus-map
// changes below it. Transaction generators send every access through it.

#include <cstdint>

#include "Framework/Bus/Masters/ChannelMap.h"
#include "Framework/Bus/Slaves/FastRAM.h"
#include "Framework/Bus/Transactions/MetaData.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Components/Trace/FABTraceSource.h"

namespace pv {

class ChannelBusMasterUncached : public Channel<AccessRead>::Handler, public Channel<AccessWrite>::Handler
{
public:
    // "ArchMsg.Warning.BusDeadlockDetected": which ends of a route were reset while an
    // access travelled.
    class bus_deadlock_trace_t : public trace_source_t<void(bool, bool, bool)>
    {
    public:
        void init() override;
    };

    explicit ChannelBusMasterUncached(Bus& bus) : bus(bus) {}

    // The access made through the master's bus port.
    Tx_Result send(DownstreamRequest<AccessRead>* request) override { return bus.doAccess(request); }
    Tx_Result send(DownstreamRequest<AccessWrite>* request) override { return bus.doAccess(request); }

    bus_deadlock_trace_t busDeadlockTrace;
    // The process-wide sparse storage, attached only when it is switched on, and whether
    // the master's accesses may go straight to it.
    FastRAM::Handle fastRAM;
    bool fastRAMEnabled = false;
    Bus& bus;
};

class ChannelBusMaster : public ChannelBusMasterUncached
{
public:
    // Binds the bus port's "busMapChanged" for as long as the object lives.
    explicit ChannelBusMaster(Bus& bus);
    ~ChannelBusMaster() override;
    ChannelBusMaster(const ChannelBusMaster&) = delete;
    ChannelBusMaster& operator=(const ChannelBusMaster&) = delete;

    // A service request (a read without beats whose user payload carries the service
    // object) sent along the read cache; its outcome travels in the object, so the
    // result is always true.
    virtual bool sendServiceRequestInternal(uint64_t serviceId, void* data, const TransactionAttributes& attributes,
                                            uint64_t address, MetaData::MetaDataOpInterface* operation);

    // The entry of every generator access: an access with data that would cross a 4 KiB
    // page is refused with ABORT (every per-beat result 2, all beats done); any other
    // goes through the cache of its direction.
    template <typename A>
    ChannelAccessResult<A> doAccess(uint64_t address, Payload& payload, const TransactionAttributes& attributes);

    template <typename A>
    ChannelAttributeMap<A>& getCache();

    // (base, size) of the changed part of the bus map below; size 0, or a range past the
    // top of the address space, drops no channel. (0, 2^64 - 1) is the whole space.
    void handleBusMapChanged(unsigned long base, unsigned long size);
    // The observer that every channel of both caches reports to; null for none.
    void setChannelObserver(BusMasterObserver* observer);
    // Raises the master reset count of every cached channel, so that accesses in flight
    // through them end with RESET_OCCURRED.
    void resetChannels();
    void traceBusDeadlock(bool masterReset, bool interconnectReset, bool slaveReset) const
    {
        busDeadlockTrace.fire(masterReset, interconnectReset, slaveReset);
    }

    ChannelAttributeMap<AccessRead> readCache;
    ChannelAttributeMap<AccessWrite> writeCache;
    uint64_t serviceRequestLocalTime = 0;  // ticks, carried from one service request to the next
};

template <>
inline ChannelAttributeMap<AccessRead>& ChannelBusMaster::getCache<AccessRead>()
{
    return readCache;
}

template <>
inline ChannelAttributeMap<AccessWrite>& ChannelBusMaster::getCache<AccessWrite>()
{
    return writeCache;
}

// True when an access of the payload's beats at the address would cross a 4 KiB page: the
// bytes it moves, from the container of its current beat (beatContainers).
bool crossesPage(uint64_t address, const Payload& payload);
// Ends every beat of the payload with the result, writing it to each per-beat result.
void failAllBeats(Payload& payload, Tx_Result result);

template <typename A>
ChannelAccessResult<A> ChannelBusMaster::doAccess(uint64_t address, Payload& payload,
                                                  const TransactionAttributes& attributes)
{
    if (crossesPage(address, payload)) {
        failAllBeats(payload, Tx_Result::ABORT);
        return {Tx_Result::ABORT, nullptr};
    }
    return getCache<A>().doAccess(this, address, payload, attributes);
}

}  // namespace pv
