// Cost of behaviour calls on generated port classes: direct, through the port's
// interface object, and through a default that forwards to another behaviour; and the
// cost of building a port with many behaviours.

#include <benchmark/benchmark.h>

#include "Platform/Generated/Protocols/PortProtocols.h"

using namespace IoT_Halvane_2400_NMS;

namespace {

struct Device
{
    unsigned long reads = 0;
    unsigned long provided = 0;
    pv::Tx_Result read(pv::ReadTransaction transaction)
    {
        reads += transaction.address;
        return pv::Tx_Result::OK;
    }
    void provideReadStorageEx(unsigned long base, unsigned long, unsigned char const*, double)
    {
        provided += base;
    }
};

template <class Object, class Member>
fastdelegate::DelegateMemento binding(Object* object, Member member)
{
    return fastdelegate::MakeDelegate(object, member).GetMemento();
}

// A bus master's port connected to the device's port.
struct BusConnection
{
    Device device;
    PVBus_63 master, slave;
    BusConnection()
    {
        slave.read.addBinding(binding(&device, &Device::read));
        master >> slave;
    }
};

void BusReadOnThePort(benchmark::State& state)
{
    BusConnection bus;
    pv::ReadTransaction transaction(0x1000, nullptr, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(bus.master.read(transaction));
}
BENCHMARK(BusReadOnThePort);

void BusReadThroughTheInterface(benchmark::State& state)
{
    BusConnection bus;
    protocol_PVBus& protocol = bus.master.implementation;
    benchmark::DoNotOptimize(&protocol);
    pv::ReadTransaction transaction(0x1000, nullptr, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol.read(transaction));
}
BENCHMARK(BusReadThroughTheInterface);

struct Interrupt
{
    unsigned int changes = 0;
    void setValue(fab::Signal::State) { ++changes; }
};

// An interrupt line: the source's port connected to the controller's.
struct SignalLine
{
    Interrupt controller;
    Signal_63 source, input;
    SignalLine()
    {
        input.setValue.addBinding(binding(&controller, &Interrupt::setValue));
        source >> input;
    }
};

void SignalOnThePort(benchmark::State& state)
{
    SignalLine line;
    for (auto _ : state)
        line.source.setValue(fab::Signal::Set);
    benchmark::DoNotOptimize(line.controller.changes);
}
BENCHMARK(SignalOnThePort);

void SignalThroughTheInterface(benchmark::State& state)
{
    SignalLine line;
    protocol_Signal& protocol = line.source.implementation;
    benchmark::DoNotOptimize(&protocol);
    for (auto _ : state)
        protocol.setValue(fab::Signal::Set);
    benchmark::DoNotOptimize(line.controller.changes);
}
BENCHMARK(SignalThroughTheInterface);

// A storage hand-over to a slave that implements only the Ex form: the plain form's call
// runs the caller's default, which calls the Ex form.
struct SlaveControlConnection
{
    Device device;
    PVBusSlaveControl_63 owner, slave;
    SlaveControlConnection()
    {
        slave.provideReadStorageEx.addBinding(binding(&device, &Device::provideReadStorageEx));
        owner >> slave;
    }
};

unsigned char storage[64];

void ProvideStorageExForm(benchmark::State& state)
{
    SlaveControlConnection control;
    for (auto _ : state)
        control.owner.provideReadStorageEx(0, sizeof storage - 1, storage, 0.0);
    benchmark::DoNotOptimize(control.device.provided);
}
BENCHMARK(ProvideStorageExForm);

void ProvideStorageThroughTheDefault(benchmark::State& state)
{
    SlaveControlConnection control;
    for (auto _ : state)
        control.owner.provideReadStorage(0, sizeof storage - 1, storage);
    benchmark::DoNotOptimize(control.device.provided);
}
BENCHMARK(ProvideStorageThroughTheDefault);

// A component's control port: twenty connectors built, registered and taken apart.
void BuildAControlPort(benchmark::State& state)
{
    for (auto _ : state) {
        Builtin__ControlProtocol_63 port;
        benchmark::DoNotOptimize(&port);
    }
}
BENCHMARK(BuildAControlPort);

}  // namespace
