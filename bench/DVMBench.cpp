// DVM message propagation: a processor's node broadcasting to N downstream nodes (each
// answering locally), and a message relayed down a chain of N nodes. Untraced sends
// should allocate nothing; the "allocs" counter shows it.

#include "bench/AllocationCounter.h"

#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Coherency/DVMNode.h"

namespace {

// Both benchmarks build a tree of nodes with this helper and then time one message sent from the
// top node. The helper takes the owner's visitor for a port, lets the child register through it,
// and pops the visitor id again, so the two calls on the owner must stay paired. The port is also
// a shift count and must stay below 32.
void attachBelow(DVMNodeSimpleImpl& owner, DVMNode& node, unsigned port)
{
    DVM::DownstreamVisitor* visitor = owner.getDownstreamVisitor(1u << port, port);
    node.discoverDownstreamChildDVMNodes(visitor, DVM::id_t(port));
    owner.popDownstreamVisitorId(port);
}

std::vector<std::unique_ptr<DVMNodeSimpleImpl>> makeNodes(size_t count)
{
    std::vector<std::unique_ptr<DVMNodeSimpleImpl>> nodes;
    for (size_t i = 0; i < count; ++i)
        nodes.emplace_back(new DVMNodeSimpleImpl("node" + std::to_string(i)));
    return nodes;
}

void BM_DVMBroadcast(benchmark::State& state)
{
    DVMNodeSimpleImpl cpu("cpu");
    auto targets = makeNodes(size_t(state.range(0)));
    // The modulo keeps the port a valid shift count; with up to 32 targets each one gets a port of
    // its own.
    for (size_t i = 0; i < targets.size(); ++i)
        attachBelow(cpu, *targets[i], unsigned(i % 32));
    DVM::TLBInvalidate tlbi = DVM::make_RME_TLBIPAALL();
    // Created after the nodes are built and linked, so that their allocations come before the
    // counter.
    AllocationCounter counter(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(cpu.sendDVMMessageToAllInEnabledSet(&tlbi, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DVMBroadcast)->Arg(1)->Arg(4)->Arg(32)->ArgName("targets");

void BM_DVMChain(benchmark::State& state)
{
    DVMNodeSimpleImpl cpu("cpu");
    auto chain = makeNodes(size_t(state.range(0)));
    // Needs at least one node in the chain. Each later node hangs from port 0 of the one before,
    // so a message crosses as many links as there are nodes.
    attachBelow(cpu, *chain[0], 0);
    for (size_t i = 1; i < chain.size(); ++i)
        attachBelow(*chain[i - 1], *chain[i], 0);
    DVM::Sync sync;
    AllocationCounter counter(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(cpu.sendDVMMessageToAllInEnabledSet(&sync, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DVMChain)->Arg(4)->Arg(32)->ArgName("hops");

}  // namespace
