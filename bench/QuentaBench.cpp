// Calls between debug-server instances in process: "instance_ping" through the global
// instance's router with the default proxy, against the handler called directly on the
// same request words. Reports calls per second and heap allocations per call.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "AllocationCounter.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/QuentaGlobalInstance.h"

using namespace quenta::r0main;

namespace {

void callsPerSecond(benchmark::State& state)
{
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void InstancePingThroughTheRouter(benchmark::State& state)
{
    QuentaGlobalInstance global;
    QuentaInstance caller(&global, "bench.caller");
    QuentaInstance target(&global, "bench.target");
    QuentaCppAdapter& adapter = caller.getThrowingAdapter();
    {
        AllocationCounter allocations(state);
        for (auto _ : state) {
            QuentaRequest request;
            request.initRequest(std::string("instance_ping"), target.getInstId());
            adapter.call(request);
            benchmark::DoNotOptimize(request.getResult().getPosition());
        }
    }
    callsPerSecond(state);
}
BENCHMARK(InstancePingThroughTheRouter);

// The handler on the request words the router would have delivered; an instance without
// a connection sends its answer nowhere.
void InstancePingHandlerDirectly(benchmark::State& state)
{
    QuentaInstance target;
    QuentaRequest request;
    request.initRequest(std::string("instance_ping"), 2);
    request.closeRequest();
    QuentaU64JsonWriter& words = request.getWriter();
    words[0] = (words[0] & ~u64json::c_msb8mask) | u64json::c_request;
    words[1] = uint64_t(3) << 32;
    {
        AllocationCounter allocations(state);
        for (auto _ : state) {
            QuentaReceivedRequest received(words.getStart());
            target.impl_instance_ping(received);
            benchmark::DoNotOptimize(received.getResponseWriter().getStart());
        }
    }
    callsPerSecond(state);
}
BENCHMARK(InstancePingHandlerDirectly);

}  // namespace
