#pragma once

// Peers of a bus slave in tests: a master that keeps one channel per direction and page
// and sends accesses along it, a device behind the slave's device port, the device
// model's end of the control port, and a recorder of the slave's trace events.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Slaves/PVBusSlaveVESK.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Connectors/FastDelegate.h"

namespace slave_test {

template <class Object, class Member>
fastdelegate::DelegateMemento bindingOf(Object* object, Member member)
{
    return fastdelegate::MakeDelegate(object, member).GetMemento();
}

// A payload of `beats` beats of `width` bytes over `data`, with per-beat results.
struct Access
{
    explicit Access(uint32_t width = 4, uint32_t beats = 1, bool wantGrant = false)
        : data(size_t(width) * beats, 0), results(beats, 0)
    {
        payload.setAccessByteWidth(int(width));
        payload.beatCount = beats;
        payload.data = data.empty() ? nullptr : data.data();
        payload.beatResults = results.empty() ? nullptr : results.data();
        payload.prefetchWanted = wantGrant;
    }
    uint64_t value() const
    {
        uint64_t v = 0;
        std::memcpy(&v, data.data(), std::min<size_t>(data.size(), 8));
        return v;
    }
    void set(uint64_t v) { std::memcpy(data.data(), &v, std::min<size_t>(data.size(), 8)); }

    std::vector<uint8_t> data;
    std::vector<uint8_t> results;
    pv::Payload payload;
};

// The master side of one channel: its initial handler hands accesses to the bus port.
template <typename A>
class Route : public pv::Channel<A>::Handler, public pv::BusMasterObserver
{
public:
    // The route starts narrowed to `window` of the slave's addresses.
    Route(pv::Bus& port, const pv::TransactionAttributes& attributes,
          const fab::range_t<unsigned long>& window = fab::range_t<unsigned long>(0, ~0ul))
        : port_(port), channel(pv::Channel<A>::create(this, attributes))
    {
        channel->addBusMasterObserver(this);
        channel->dereference();  // the creator's set-up reference
        if (window != channel->remapRange.masterWindow())
            channel->remap(pv::remap_range_t<unsigned long>::identity(window));
    }
    ~Route() override
    {
        channel->removeBusMasterObserver(this);
        channel->dereference();
    }

    pv::Tx_Result send(pv::DownstreamRequest<A>* request) override
    {
        ++sent;
        return port_.doAccess<A>(request);
    }
    void invalidateDirectMemPtr(fab::range_t<unsigned long> range) override { invalidated.push_back(range); }
    void busDeadlock(bool, bool, bool) override { ++deadlocks; }

    // The address as the route's far end sees it.
    pv::Tx_Result access(uint64_t address, pv::Payload& payload)
    {
        const pv::remap_range_t<unsigned long>& range = channel->remapRange;
        pv::DownstreamRequest<A> request(address - range.masterLow + range.targetLow, &payload, channel);
        return channel->send(&request, false);
    }
    bool holds(uint64_t address) const
    {
        return channel->endpointState != pv::Channel<A>::ENDPOINT_NONE && channel->remapRange.masterWindow().contains(address);
    }

    std::vector<fab::range_t<unsigned long>> invalidated;
    unsigned deadlocks = 0;
    unsigned sent = 0;  // accesses that crossed the bus port

private:
    pv::Bus& port_;

public:
    pv::Channel<A>* channel;
};

// Keeps one route per direction and page, made again once a route is torn down.
class Master
{
public:
    explicit Master(pv::Bus& port) : port_(port) {}

    pv::Tx_Result read(uint64_t address, Access& access) { return routeFor(reads_, address).access(address, access.payload); }
    pv::Tx_Result write(uint64_t address, Access& access)
    {
        return routeFor(writes_, address).access(address, access.payload);
    }
    uint64_t read32(uint64_t address)
    {
        Access access(4);
        EXPECT_EQ(read(address, access), pv::Tx_Result::OK);
        return access.value();
    }
    uint64_t read64(uint64_t address)
    {
        Access access(8);
        EXPECT_EQ(read(address, access), pv::Tx_Result::OK);
        return access.value();
    }
    void write32(uint64_t address, uint32_t value)
    {
        Access access(4);
        access.set(value);
        EXPECT_EQ(write(address, access), pv::Tx_Result::OK);
    }
    Route<pv::AccessRead>& readRoute(uint64_t address) { return routeFor(reads_, address); }
    Route<pv::AccessWrite>& writeRoute(uint64_t address) { return routeFor(writes_, address); }
    void forget()
    {
        reads_.clear();
        writes_.clear();
    }

    pv::TransactionAttributes attributes;
    // The slave's addresses that a new route reaches.
    fab::range_t<unsigned long> window{0, ~0ul};

private:
    template <typename A>
    Route<A>& routeFor(std::map<uint64_t, std::unique_ptr<Route<A>>>& routes, uint64_t address)
    {
        std::unique_ptr<Route<A>>& route = routes[address & ~uint64_t(0xFFF)];
        if (!route || !route->holds(address) || route->channel->attributes != attributes)
            route.reset(new Route<A>(port_, attributes, window));
        return *route;
    }

    pv::Bus& port_;
    std::map<uint64_t, std::unique_ptr<Route<pv::AccessRead>>> reads_;
    std::map<uint64_t, std::unique_ptr<Route<pv::AccessWrite>>> writes_;
};

// What stands behind the slave's device port: records every call and answers with
// `answer`; reads fill the beat with `readValue`.
class Device
{
public:
    Device()
    {
        port.read.addBinding(bindingOf(this, &Device::read));
        port.write.addBinding(bindingOf(this, &Device::write));
        port.debugRead.addBinding(bindingOf(this, &Device::debugRead));
        port.debugWrite.addBinding(bindingOf(this, &Device::debugWrite));
    }
    pv::Tx_Result read(pv::ReadTransaction tx)
    {
        calls.push_back("read@" + std::to_string(tx.address));
        tx.setReturnData<uint32_t>(uint32_t(readValue));
        if (onRead)
            onRead(tx);
        return answer;
    }
    pv::Tx_Result write(pv::WriteTransaction tx)
    {
        calls.push_back("write@" + std::to_string(tx.address));
        written.push_back(tx.getData<uint64_t>());
        if (onWrite)
            onWrite(tx);
        return answer;
    }
    pv::Tx_Result debugRead(pv::ReadTransaction tx)
    {
        calls.push_back("debugRead@" + std::to_string(tx.address));
        return answer;
    }
    pv::Tx_Result debugWrite(pv::WriteTransaction tx)
    {
        calls.push_back("debugWrite@" + std::to_string(tx.address));
        return answer;
    }

    pv::Device port;
    std::vector<std::string> calls;
    std::vector<uint64_t> written;
    uint64_t readValue = 0xD0D0D0D0;
    pv::Tx_Result answer = pv::Tx_Result::OK;
    std::function<void(pv::ReadTransaction&)> onRead;
    std::function<void(pv::WriteTransaction&)> onWrite;
};

// One event of a trace source: its fixed fields as numbers, its byte fields as bytes.
struct Event
{
    std::vector<uint64_t> values;
    std::vector<std::vector<uint8_t>> bytes;
};

// Records the events of one trace source of a component trace.
class EventRecorder
{
public:
    EventRecorder(ZIVO::v1::ComponentTraceInterface& trace, const char* name)
    {
        ZIVO::v1::TraceSource* source = trace.GetTraceSource(name);
        if (!source) {
            ADD_FAILURE() << "no trace source " << name;
            return;
        }
        eventClass_ = source->CreateEventClass((1u << source->GetNumFields()) - 1);
        eventClass_->RegisterCallback(&EventRecorder::deliver, this);
    }
    ~EventRecorder()
    {
        if (eventClass_)
            eventClass_->UnregisterCallback(&EventRecorder::deliver, this);
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    std::vector<Event> events;

private:
    static void deliver(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
    {
        auto* self = static_cast<EventRecorder*>(user);
        const auto* bytes = reinterpret_cast<const uint8_t*>(record);
        Event event;
        for (uint32_t i = 0; i < eventClass->GetNumValues(); ++i) {
            const uint64_t offset = eventClass->GetValueOffset(int32_t(i));
            const uint16_t size = eventClass->GetEventField(int32_t(i))->GetSize();
            if (size == 0) {
                uint16_t length;
                std::memcpy(&length, bytes + offset - 2, sizeof length);
                event.bytes.emplace_back(bytes + offset, bytes + offset + length);
                event.values.push_back(length);
            } else {
                uint64_t value = 0;
                std::memcpy(&value, bytes + offset, std::min<uint16_t>(size, 8));
                event.values.push_back(value);
            }
        }
        self->events.push_back(event);
    }

    ZIVO::v1::EventClass* eventClass_ = nullptr;
};

inline fab::ComponentTrace& traceOf(pv::BusSlave& slave)
{
    return *dynamic_cast<fab::ComponentTrace*>(
        slave.getDebugTarget()->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
}

// A slave with its device and the device model's end of the control port.
struct Bench
{
    explicit Bench(uint64_t size = 0, fab::SimulationContext* context = nullptr, pv::AccessWidth width = pv::ACCESS_64_BITS)
        : slave(new pv::BusSlave("slave", context, size, width)), master(slave->getBusPort())
    {
        slave->getDevice() >> device.port;
        control >> slave->getSlaveControlPort();
    }
    ~Bench()
    {
        master.forget();
        delete slave;
    }
    void memory(uint64_t base = 0, uint64_t limit = ~0ul)
    {
        control.setAccess(base, limit, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    }

    Device device;
    pv::BusSlaveControl control;
    pv::BusSlave* slave;
    Master master;
};

}  // namespace slave_test
