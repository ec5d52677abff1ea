/*
 * Connects a master's read and write channel caches to its bus port: bus-map changes become
 * address ranges that both caches drop, and resets and observer changes are passed to both.
 * Service requests go through doAccess as reads without beats. The helpers crossesPage and
 * failAllBeats serve the page check in doAccess.
 */
#include "Framework/Bus/Masters/ChannelBusMaster.h"

#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Scheduling/PortBinding.h"

namespace pv {

namespace {

fab::range_t<uint64_t> changedRange(uint64_t base, uint64_t size)
{
    // The whole space has 2^64 bytes, which size cannot hold, so 2^64 - 1 from base 0 stands for
    // it; the general formula would leave out the last address.
    if (base == 0 && size == ~uint64_t(0))
        return fab::range_t<uint64_t>(0, ~uint64_t(0));
    // Testing size - 1 against ~base avoids overflow: base 0xFFFFFFFFFFFFF000 with size 0x1000
    // passes, as 0xFFF equals ~base, while size 0x1001 yields an empty range.
    if (size == 0 || size - 1 > ~base)
        return fab::range_t<uint64_t>();
    return fab::range_t<uint64_t>(base, base + size - 1);
}

}  // namespace

void ChannelBusMasterUncached::bus_deadlock_trace_t::init()
{
    nameIfUnnamed("ArchMsg.Warning.BusDeadlockDetected", "A potential bus deadlock has been detected");
    describe_fields("MASTER_RESET", "Bus master reset", "INTERCONNECT_RESET", "Bus interconnect reset", "SLAVE_RESET",
                    "Bus slave reset");
}

bool crossesPage(uint64_t address, const Payload& payload)
{
    return !beatContainers(address, payload).insidePage();
}

void failAllBeats(Payload& payload, Tx_Result result)
{
    payload.currentBeat = payload.beatCount;
    // Per-beat results are optional; the beat position is advanced either way.
    if (!payload.beatResults)
        return;
    for (uint32_t beat = 0; beat < payload.beatCount; ++beat)
        payload.beatResults[beat] = uint8_t(result.getCode());
}

ChannelBusMaster::ChannelBusMaster(Bus& bus) : ChannelBusMasterUncached(bus)
{
    bus.busMapChanged.addBinding(fab::memberBinding(this, &ChannelBusMaster::handleBusMapChanged));
}

ChannelBusMaster::~ChannelBusMaster()
{
    bus.busMapChanged.removeBinding(fab::memberBinding(this, &ChannelBusMaster::handleBusMapChanged));
    setChannelObserver(nullptr);
}

bool ChannelBusMaster::sendServiceRequestInternal(uint64_t serviceId, void* data,
                                                  const TransactionAttributes& attributes, uint64_t address,
                                                  MetaData::MetaDataOpInterface* operation)
{
    UserPayloadBase request(serviceId, data, UserPayloadBase::KIND_SERVICE_REQUEST);
    Payload payload;
    payload.userPayload = &request;
    payload.prefetchWanted = true;
    payload.metaDataOp = operation;
    // Local time is carried in and back out, so successive service requests continue on one time
    // line.
    payload.localTime = serviceRequestLocalTime;
    doAccess<AccessRead>(address, payload, attributes);
    serviceRequestLocalTime = payload.localTime;
    return true;
}

void ChannelBusMaster::handleBusMapChanged(unsigned long base, unsigned long size)
{
    const fab::range_t<uint64_t> range = changedRange(base, size);
    readCache.handleBusMapChanged(range);
    writeCache.handleBusMapChanged(range);
}

void ChannelBusMaster::setChannelObserver(BusMasterObserver* observer)
{
    readCache.setChannelObserver(observer);
    writeCache.setChannelObserver(observer);
}

void ChannelBusMaster::resetChannels()
{
    readCache.forEachChannel([](Channel<AccessRead>* channel) { ++channel->masterResetCount; });
    writeCache.forEachChannel([](Channel<AccessWrite>* channel) { ++channel->masterResetCount; });
}

}  // namespace pv
