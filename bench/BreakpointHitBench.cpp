// Breakpoint hits as a component reports them: a code hit with no stream of the hit event
// enabled (the id check and the action lookup only), and with one stream that sends the
// event to an in-process subscriber. Hits per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Quenta/Facets/QuentaInstanceBreakpoint.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/QuentaGlobalInstance.h"

using namespace quenta::r0main;

namespace {

// A target with code breakpoint 0, installed by an owner that accepts everything, and a
// subscriber that may take the hit events.
struct HitBench
{
    QuentaGlobalInstance global;
    QuentaInstance subscriber{&global, "bench.debugger"};
    QuentaInstance target{&global, "bench.core"};
    QuentaInstanceBreakpoint& facet = *target.getBuilder()->initQuentaInstanceBreakpoint();
    benchmark::IterationCount received = 0;

    HitBench()
    {
        target.getBuilder()->setBreakpointSetDelegate(
            QuentaInstanceBuilder::BreakpointSetDelegate([](BreakpointInfo&) { return E_ok; }));
        QuentaRequest request;
        request.initRequest(std::string("breakpoint_set"), target.getInstId());
        request.getOpenRequest()->member("type", std::string("code"));
        request.getOpenRequest()->member("address", uint64_t(0x100));
        request.getOpenRequest()->member("spaceId", uint64_t(0));
        subscriber.getThrowingAdapter().call(request);
    }
    void subscribe()
    {
        subscriber.registerEventCallback(
            "ec_QUENTA_BREAKPOINT_HIT",
            [this](uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool, std::string&) {
                ++received;
                return E_ok;
            },
            "Counts the hit.");
        QuentaRequest request;
        request.initRequest(std::string("eventStream_create"), target.getInstId());
        request.getOpenRequest()->member("evSrcId", uint64_t(0));
        request.getOpenRequest()->member("ecInstId", subscriber.getInstId());
        subscriber.getThrowingAdapter().call(request);
    }
};

void hitsPerSecond(benchmark::State& state)
{
    state.counters["hits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void CodeHitWithoutStreams(benchmark::State& state)
{
    HitBench bench;
    uint64_t pc = 0x100;
    for (auto _ : state)
        bench.facet.notifyBreakpointHit(0, 1, pc, 0);
    hitsPerSecond(state);
}
BENCHMARK(CodeHitWithoutStreams);

void CodeHitToOneSubscriber(benchmark::State& state)
{
    HitBench bench;
    bench.subscribe();
    for (auto _ : state)
        bench.facet.notifyBreakpointHit(0, 1, 0x100, 0);
    if (bench.received != state.iterations())
        state.SkipWithError("a hit event went missing");
    hitsPerSecond(state);
}
BENCHMARK(CodeHitToOneSubscriber);

}  // namespace
