// After a restore every component that keeps a record drives its outputs from its
// restored state: a component whose registers assert an output (or whose writes left it
// low) is saved, a fresh one of its kind (driving its reset level) restores the record,
// and once it is told to drive its restored outputs, the output is at the saved level.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Components/CheckpointTestSupport.h"
#include "Components/counter/MemoryMappedCounterModule.h"
#include "Components/interrupt_router/Interrupt_Router.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Platform/Generated/Protocols/CounterInterface_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"

namespace {

using halvane_test::ClockFeed;
using halvane_test::TestScheduler;

// The last level an output was driven at: a signal, or a counter's enable to its clients.
struct Observed
{
    Observed()
    {
        signal.setValue.addBinding(fab::memberBinding(this, &Observed::set));
        counter.setEnabled.addBinding(fab::memberBinding(this, &Observed::enable));
    }
    void set(fab::Signal::State state) { asserted = state == fab::Signal::Set; }
    void enable(bool on) { asserted = on; }

    IoT_Halvane_2400_NMS::Signal_63 signal;
    IoT_Halvane_2400_NMS::CounterInterface_63 counter;
    bool asserted = false;
};

struct OutputCase
{
    const char* name;
    fab::ComponentFactory* (*factory)();
    std::vector<std::pair<const char*, const char*>> params;
    const char* clock;  // its clock input, or null
    const char* output;
    int index;  // of an array output, else -1
    bool counterOutput;
    const char* registers;  // the bus port of its registers
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    bool asserted;  // what the writes leave the output at
};

// One component of a case, built through its factory and started as the simulation starts
// it, its output observed.
struct Started
{
    Started(const OutputCase& c, TestScheduler& scheduler)
    {
        fab::Params params;
        for (const auto& p : c.params)
            params.set(std::string(p.first) + "=" + p.second);
        fab::ComponentFactory* factory = c.factory();
        component.reset(factory->instantiate(c.name, scheduler.context(), params));
        factory->dereference();
        EXPECT_TRUE(control >> component->findPort("$control"));
        fab::Port& output = c.index < 0 ? component->findPort(c.output) : component->findPort(c.output, c.index);
        EXPECT_TRUE(c.counterOutput ? output >> observed.counter : output >> observed.signal);
        if (c.clock)
            clock.feed(component->findPort(c.clock));
        // Each step the component takes part in.
        if (!control.configure.empty())
            control.configure(fab::Params());
        for (auto* step : {&control.init, &control.interconnect})
            if (!step->empty())
                (*step)();
        if (!control.reset.empty())
            control.reset(0);
        bus = std::make_unique<register_test::BusMaster>(component->findPort(c.registers));
    }
    ~Started()
    {
        bus.reset();
        if (!control.terminate.empty())
            control.terminate();
    }

    cp::CheckpointInterface* checkpoint()
    {
        std::map<std::string, vadedi::CAInterface*> targets;
        control.populateVESKMap(targets, "");
        for (const auto& target : targets)
            if (auto* found = static_cast<cp::CheckpointInterface*>(
                    target.second->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr)))
                return found;
        return nullptr;
    }

    std::unique_ptr<fab::ComponentBase> component;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 control;
    Observed observed;
    ClockFeed clock{14745600};
    std::unique_ptr<register_test::BusMaster> bus;
};

fab::ComponentFactory* uartFactory()
{
    return IoT_Halvane_2400_NMS::XELTO_Uart_GetFactory();
}
fab::ComponentFactory* counterFactory()
{
    return MemoryMappedCounterModule_GetFactory();
}
fab::ComponentFactory* routerFactory()
{
    return Interrupt_Router_GetFactory();
}
// The interrupt router's tamper line after `writes` to its registers.
OutputCase tamperCase(const char* name, std::vector<std::pair<uint32_t, uint32_t>> writes, bool asserted)
{
    return {name, routerFactory, {}, nullptr, "tamper_interrupt", -1, false, "pvbus_s", std::move(writes), asserted};
}

TEST(RestoredOutputs, EachComponentDrivesTheLevelItsRestoredRegistersSet)
{
    const OutputCase cases[] = {
        // Transmit interrupt unmasked, raised as the character goes out.
        {"uart", uartFactory, {}, "clk_in_ref", "intr", -1, false, "pvbus", {{0x30, 0x301}, {0x38, 0x20}, {0x0, 'x'}},
         true},
        // The counter enabled: its clients count.
        {"counter", counterFactory, {}, "clk_in", "cntvalueb", -1, true, "pvbus_control_s", {{0x000, 1}}, true},
        // A write to INT_RTR_CTRL while the lockdown is Partial is a violation (not
        // answered with an abort once bit 0 is clear).
        tamperCase("router", {{0x000, 0}, {0x010, 2}, {0x000, 0}}, true),
        // Two violations, then the overflow alone cleared: the line goes low while the
        // record still holds the first violation.
        tamperCase("router-cleared", {{0x000, 0}, {0x010, 2}, {0x000, 0}, {0x000, 0}, {0xE90, 0x40000000}}, false),
        // Interrupt 32 enabled, pending and routed to interface 0, which is on.
        {"gic",
         GIC_287_GetFactory,
         {{"NUM_SPIS", "32"}},
         nullptr,
         "irqcpu",
         0,
         false,
         "pvbus_s",
         {{0x1000, 1}, {0x1104, 1}, {0x1204, 1}, {0x2000, 1}},
         true},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        halvane_test::ScratchDirectory directory;
        zav::ZAVStreamInterface store(directory.path(), c.name);
        TestScheduler scheduler;
        Started saved(c, scheduler);
        for (const auto& write : c.writes)
            saved.bus->write32(write.first, write.second);
        ASSERT_EQ(saved.observed.asserted, c.asserted);
        ASSERT_NE(saved.checkpoint(), nullptr);
        ASSERT_TRUE(saved.checkpoint()->saveState(&store));

        Started restored(c, scheduler);
        ASSERT_FALSE(restored.observed.asserted);
        ASSERT_TRUE(restored.checkpoint()->restoreState(&store));
        restored.observed.asserted = !c.asserted;
        cp::driveRestoredOutputs(restored.checkpoint());
        EXPECT_EQ(restored.observed.asserted, c.asserted);
    }
}

}  // namespace
