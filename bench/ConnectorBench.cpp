// Cost of behaviour calls through connectors, and of wiring many connectors.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Connectors/PeerConnectors.h"

namespace {

struct Device
{
    int total = 0;
    int add(int value)
    {
        total += value;
        return total;
    }
    fab::ConnectorBase::Memento binding() { return fastdelegate::MakeDelegate(this, &Device::add).GetMemento(); }
};

using Slave = fab::SlaveConnector<int(int)>;
using Peer = fab::PeerConnector<int(int)>;

// A master-side connector relaying through one port to the implementing slave side.
void OneBindingCall(benchmark::State& state)
{
    Device device;
    Slave caller, relay, target;
    caller.connectTo(&relay);
    relay.connectTo(&target);
    target.addBinding(device.binding());
    for (auto _ : state)
        benchmark::DoNotOptimize(caller(1));
}
BENCHMARK(OneBindingCall);

void TwoBindingCall(benchmark::State& state)
{
    Device first, second;
    Slave caller, a, b;
    caller.connectTo(&a);
    caller.connectTo(&b);
    a.addBinding(first.binding());
    b.addBinding(second.binding());
    for (auto _ : state)
        benchmark::DoNotOptimize(caller(1));
}
BENCHMARK(TwoBindingCall);

// A signal line: the caller's peer linked to one implementing peer.
void PeerCall(benchmark::State& state)
{
    Device device;
    Peer caller, line;
    caller.connectTo(&line);
    line.addBinding(device.binding());
    for (auto _ : state)
        benchmark::DoNotOptimize(caller(1));
}
BENCHMARK(PeerCall);

void PeerGroupOfThreeCall(benchmark::State& state)
{
    Device devices[3];
    Peer peers[3];
    peers[0].connectTo(&peers[1]);
    peers[1].connectTo(&peers[2]);
    for (int i = 0; i < 3; ++i)
        peers[i].addBinding(devices[i].binding());
    for (auto _ : state)
        benchmark::DoNotOptimize(peers[0](1));
}
BENCHMARK(PeerGroupOfThreeCall);

// Wiring a tree of relaying connectors, bound at the leaves after wiring, then calling
// the root once: the time per connector stays flat as the platform grows.
void WireTree(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    Device device;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Slave>> connectors;
        connectors.reserve(count);
        for (size_t i = 0; i < count; ++i)
            connectors.push_back(std::make_unique<Slave>());
        for (size_t i = 1; i < count; ++i)
            connectors[(i - 1) / 4]->connectTo(connectors[i].get());
        for (size_t i = count / 4 + 1; i < count; ++i)
            connectors[i]->addBinding(device.binding());
        benchmark::DoNotOptimize((*connectors[0])(1));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(WireTree)->RangeMultiplier(4)->Range(256, 16384)->Complexity(benchmark::oN);

}  // namespace
