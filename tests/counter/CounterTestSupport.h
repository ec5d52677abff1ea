/*
 * Gives a test one object that holds a running counter and the means to drive and watch it.
 * Register accesses go in through the two bus masters, time passes through the scheduler in whole
 * clock cycles, and the module's answers come back as call-backs that the client tallies. Trace
 * texts are collected by a separate recorder, which a test creates after the counter so that it is
 * gone before the module is.
 */
#pragma once

// A counter module built through its factory on the test scheduler, started as the
// simulation starts it, with a clock on "clk_in", bus masters on both frames, a client on
// "cntvalueb" that counts its signal updates, and the records of its unknown-behaviour
// trace source.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Components/counter/MemoryMappedCounterModule.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Debug/VESKInterface.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Protocols/CounterInterface_63.h"

namespace counter_test {

inline fab::ComponentFactory* counterFactory()
{
    return MemoryMappedCounterModule_GetFactory();
}

inline fab::Params paramsOf(std::initializer_list<std::pair<const char*, const char*>> values)
{
    fab::Params params;
    for (const auto& value : values)
        params.set(std::string(value.first) + "=" + value.second);
    return params;
}

// The texts of the events of one trace source with a single text field.
class TextEvents
{
public:
    // A missing source is recorded as a test failure, but the object stays usable: eventClass
    // remains null, texts stays empty and the destructor has nothing to unregister. The call-back
    // is given this object's address, so a copy or move would not be the registered receiver.
    TextEvents(pl::VESKInterface& target, const char* source)
    {
        auto* trace = dynamic_cast<fab::ComponentTrace*>(target.ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
        ZIVO::v1::TraceSource* found = trace ? trace->GetTraceSource(source) : nullptr;
        if (!found) {
            ADD_FAILURE() << "no trace source " << source;
            return;
        }
        eventClass = found->CreateEventClass(1);
        eventClass->RegisterCallback(&TextEvents::deliver, this);
    }
    ~TextEvents()
    {
        if (eventClass)
            eventClass->UnregisterCallback(&TextEvents::deliver, this);
    }
    TextEvents(const TextEvents&) = delete;
    TextEvents& operator=(const TextEvents&) = delete;

    std::vector<std::string> texts;

private:
    // The length of the text is read as 16 bits from the two bytes right before its characters,
    // hence offset - 2; memcpy does this without needing alignment. Trailing nulls counted in the
    // length are cut: 4 bytes holding abc and a null give abc.
    static void deliver(void* user, const ZIVO::v1::EventClass* events, const ZIVO::v1::EventRecord* record)
    {
        const auto* bytes = reinterpret_cast<const char*>(record);
        const uint64_t offset = events->GetValueOffset(0);
        uint16_t length = 0;
        std::memcpy(&length, bytes + offset - 2, sizeof length);
        std::string text(bytes + offset, length);
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        static_cast<TextEvents*>(user)->texts.push_back(text);
    }

    ZIVO::v1::EventClass* eventClass = nullptr;
};

// A client of the counter: counts signal updates and records setEnabled.
class Client
{
public:
    explicit Client(fab::Port& counter)
    {
        port.signalUpdate.addBinding(fab::memberBinding(this, &Client::onSignal));
        port.setEnabled.addBinding(fab::memberBinding(this, &Client::onEnabled));
        port.eventUpdate.addBinding(fab::memberBinding(this, &Client::onEvent));
        EXPECT_TRUE(counter >> port) << "the counter is the master end";
    }
    uint64_t count() { return port.getCounterValue(); }
    void request(uint64_t at) { port.requestSignalUpdate(at); }
    void requestEvent(uint64_t at) { port.requestEventUpdate(at); }

    unsigned signals = 0;
    unsigned events = 0;
    std::vector<bool> enables;
    // The count each signal update saw.
    std::vector<uint64_t> seen;

private:
    void onSignal()
    {
        ++signals;
        seen.push_back(port.getCounterValue());
    }
    void onEvent() { ++events; }
    void onEnabled(bool on) { enables.push_back(on); }

    IoT_Halvane_2400_NMS::CounterInterface_63 port;
};

// Member order matters: the module is built on the scheduler, and the buses and the client look up
// ports of the module. The constructor body runs after they are built, so they are connected
// before start(). terminate() runs before any member is destroyed.
struct Counter
{
    static constexpr double ClockHz = 1e6;

    explicit Counter(const fab::Params& params = fab::Params(), double hz = ClockHz)
        : module(counterFactory, scheduler, "top.counter", params), feed(hz)
    {
        feed.feed(module->findPort("clk_in"));
        module.start();
    }
    ~Counter() { module.terminate(); }

    // Runs for `cycles` cycles of the clock.
    void runCycles(uint64_t cycles)
    {
        // Turns cycles into scheduler ticks, rounded to the nearest: at a resolution of 1 ns, 250
        // cycles of 1 MHz are 250000 ticks. Without the 0.5, a quotient a hair below a whole
        // number would lose a tick.
        scheduler.runFor(uint64_t(double(cycles) / (ClockHz * scheduler.getSimulatedTimeResolution()) + 0.5));
    }
    uint32_t control32(uint64_t offset) { return controlBus.read32(offset); }
    uint64_t controlRead(uint64_t offset, uint32_t bytes, pv::Tx_Result expected = pv::Tx_Result::OK)
    {
        uint64_t value = 0;
        EXPECT_EQ(controlBus.read(offset, value, bytes), expected) << std::hex << offset;
        return value;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<MemoryMappedCounterModule> module;
    halvane_test::ClockFeed feed;
    register_test::BusMaster controlBus{module->findPort("pvbus_control_s")};
    register_test::BusMaster readBus{module->findPort("pvbus_read_s")};
    Client client{module->findPort("cntvalueb")};
};

}  // namespace counter_test
