// Calls between debug-server instances in process: "instance_ping" through the global
// instance's router with the default proxy, against the handler called directly on the
// same request words. Reports calls per second and heap allocations per call.
// Over loopback: a remote tool's "instance_ping" round trips through the TCP server in the
// word format and in JSON text, and a 64 KiB echo, each with its time as a multiple of a
// bare TCP echo of the same bytes ("vs_bare_tcp"); and the JSON round trips of an outside
// tool (quenta_ping_client.py, 1000 of them) against the same tool's bare echo.
// Trace events: one event of 8 fields emitted to none, one and four streams that send it to
// an in-process subscriber, plain or collected by an event buffer of the subscriber's
// instance; events per second (compare with the empty registry, which only tests for
// listeners) and heap allocations per event once warm.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "AllocationCounter.h"
#include "QuentaLoopback.h"
#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Instance/QuentaEventStream.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Transport/QuentaTcpServer.h"

using namespace quenta::r0main;
using quenta_bench::RemoteTool;
using quenta_bench::bareEchoSeconds;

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

// An instance that only counts the messages it is handed.
struct CountingSubscriber : QuentaInterface
{
    explicit CountingSubscriber(QuentaGlobalInstance& global)
    {
        std::string name = "bench.subscriber";
        instId = global.registerInstance(name, global.registerQuentaInterfaceChannel(this), false, this);
    }
    void quentaHandleMessage(const uint64_t*) override { ++messages; }
    uint64_t instId = 0;
    uint64_t messages = 0;
};

// A source of 8 "uint" fields on its own instance, `streams` streams on it towards the
// subscriber, or with `buffered` towards an event buffer of a third instance that sends
// the buffer to the subscriber when it is full.
class TraceEventRig
{
public:
    TraceEventRig(int streams, bool buffered)
    {
        QuentaInstanceEvent& facet = *source_.getBuilder()->initQuentaInstanceEvent();
        QuentaInstanceEvent::EventSourceInfoAndDelegate& trace = facet.addEventSource("TRACE", false);
        for (int i = 0; i < 8; ++i) {
            names_[i] = "FIELD" + std::to_string(i);
            trace.addField(names_[i], "uint", 8, "");
        }
        trace.createEsDelegate = QuentaEventStreamCreateDelegate(
            [this](EventStream*& stream, const EventSourceInfo&, const std::vector<std::string>&) {
                stream = new QuentaEventStream(&registry_);
                return E_ok;
            });
        QuentaCppAdapter& adapter = buffering_.getThrowingAdapter();
        if (buffered) {
            buffering_.getBuilder()->initQuentaInstanceEvent();
            std::string infos;
            for (int i = 0; i < streams; ++i)
                infos += std::string(i ? "," : "") + "{sInstId:" + std::to_string(source_.getInstId()) + ", evSrcId:0}";
            QuentaRequest create;
            create.initRequest(std::string("eventBuffer_create"), buffering_.getInstId());
            QuentaU64JsonWriter list;
            convertJsonToU64Json("[" + infos + "]", list);
            create.getOpenRequest()->key("eventStreamInfos");
            create.getWriter().persistU64JsonValue(list.getStart());
            create.getOpenRequest()->member("ebcInstId", subscriber_.instId);
            adapter.call(create);
            return;
        }
        for (int i = 0; i < streams; ++i) {
            QuentaRequest create;
            create.initRequest(std::string("eventStream_create"), source_.getInstId());
            create.getOpenRequest()->member("evSrcId", uint64_t(0));
            create.getOpenRequest()->member("ecInstId", subscriber_.instId);
            adapter.call(create);
        }
    }

    void emit(uint64_t value)
    {
        if (registry_.empty())
            return;
        registry_.emitEventBegin(value, ~uint64_t(0));
        for (const std::string& name : names_)
            registry_.writeField(name, value);
        registry_.emitEventEnd();
    }
    uint64_t delivered() const { return subscriber_.messages; }

private:
    QuentaGlobalInstance global_;
    QuentaEventRegistry registry_;
    QuentaInstance source_{&global_, "bench.source"};
    QuentaInstance buffering_{&global_, "bench.buffering"};
    CountingSubscriber subscriber_{global_};
    std::string names_[8];
};

// Seconds per event with no stream on the source: the test's own emission loop.
double emptyRegistrySecondsPerEvent()
{
    TraceEventRig rig(0, false);
    constexpr int Events = 1 << 22;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t value = 0; value < Events; ++value) {
        benchmark::DoNotOptimize(value);
        rig.emit(value);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / Events;
}

void traceEvents(benchmark::State& state, bool buffered)
{
    TraceEventRig rig(static_cast<int>(state.range(0)), buffered);
    uint64_t value = 0;
    // Warm: every stream's message object and every buffer has grown to its size.
    for (int i = 0; i < 20000; ++i)
        rig.emit(++value);
    const double empty = emptyRegistrySecondsPerEvent();
    const auto start = std::chrono::steady_clock::now();
    {
        AllocationCounter allocations(state);
        for (auto _ : state) {
            benchmark::DoNotOptimize(value);
            rig.emit(++value);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(rig.delivered());
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The cost of an event relative to the empty-registry test.
    state.counters["vs_empty"] = seconds / double(state.iterations()) / empty;
}

void TraceEventsToStreams(benchmark::State& state)
{
    traceEvents(state, false);
}
BENCHMARK(TraceEventsToStreams)->Arg(0)->Arg(1)->Arg(4);

void TraceEventsToBufferedStreams(benchmark::State& state)
{
    traceEvents(state, true);
}
BENCHMARK(TraceEventsToBufferedStreams)->Arg(1)->Arg(4);

// `instance_ping` from a remote tool to an instance in process, with `payloadBytes` of
// payload echoed back.
void remotePing(benchmark::State& state, bool words, size_t payloadBytes)
{
    QuentaGlobalInstance global;
    QuentaInstance target(&global, "bench.target");
    quenta::impl::QuentaTcpServer server(&global);
    RemoteTool tool(uint16_t(server.startServer("tcpserver")), words);
    if (!tool.ok() || !tool.getInstId()) {
        state.SkipWithError("the tool could not register");
        return;
    }
    const std::string payload = payloadBytes ? ",\"payload\":\"" + std::string(payloadBytes, 'x') + "\"" : "";
    // One frame, encoded once: each round only numbers it anew (word 1 in the word
    // format, the id text's last digits in JSON, kept at a fixed width).
    const uint64_t firstId = (tool.getInstId() << 32) | 0x10000000;
    std::string framed = tool.frame(R"({"jsonrpc":"2.0","method":"instance_ping","params":{"instId":)" +
                                    std::to_string(target.getInstId()) + payload + R"(},"id":)" +
                                    std::to_string(firstId) + "}");
    const size_t idAt = words ? 18 + 8 : framed.rfind(std::to_string(firstId));
    uint64_t id = firstId;
    const auto renumber = [&] {
        ++id;
        if (words)
            std::memcpy(&framed[idAt], &id, 8);
        else
            framed.replace(idAt, std::to_string(id).size(), std::to_string(id));
    };
    const double bare = bareEchoSeconds(framed.size(), 2000);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        renumber();
        tool.sendFramed(framed);
        benchmark::DoNotOptimize(tool.receiveAnswer());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    callsPerSecond(state);
    state.counters["vs_bare_tcp"] = seconds / double(state.iterations()) / bare;
}

void InstancePingOverTcpU64Json(benchmark::State& state)
{
    remotePing(state, true, 0);
}
BENCHMARK(InstancePingOverTcpU64Json)->UseRealTime();

void InstancePingOverTcpJson(benchmark::State& state)
{
    remotePing(state, false, 0);
}
BENCHMARK(InstancePingOverTcpJson)->UseRealTime();

// Seconds per round trip that the outside tool prints for these arguments; 0 when it failed.
double outsideToolSeconds(const std::string& arguments)
{
    FILE* tool = popen((std::string("python3 " QUENTA_PING_CLIENT " ") + arguments).c_str(), "r");
    if (!tool)
        return 0;
    double seconds = 0;
    if (std::fscanf(tool, "%lf", &seconds) != 1)
        seconds = 0;
    return pclose(tool) == 0 ? seconds : 0;
}

// A bare echo of whatever one client sends, until it leaves; its port.
class BareEcho
{
public:
    BareEcho() : listener_(quenta_bench::loopbackListener(port_))
    {
        echo_ = std::thread([this] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0)
                return;
            const int one = 1;
            setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buffer[65536];
            for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;)
                ::send(peer, buffer, size_t(n), MSG_NOSIGNAL);
            ::close(peer);
        });
    }
    // A client that never came leaves the echo waiting to accept: the shutdown ends that.
    ~BareEcho()
    {
        ::shutdown(listener_, SHUT_RDWR);
        echo_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    uint16_t port_ = 0;  // before the listener, which sets it
    int listener_;
    std::thread echo_;
};

void InstancePingFromAnOutsideTool(benchmark::State& state)
{
    constexpr int Rounds = 1000;
    QuentaGlobalInstance global;
    QuentaInstance target(&global, "bench.target");
    quenta::impl::QuentaTcpServer server(&global);
    const std::string port = std::to_string(server.startServer("tcpserver"));
    const std::string instId = std::to_string(target.getInstId());
    // As many bytes as one framed request of the tool.
    const std::string request =
        R"({"jsonrpc":"2.0","method":"instance_ping","params":{"instId":)" + instId + R"(},"id":1000})";
    const size_t requestBytes = ("QuentaJson:" + std::to_string(request.size()) + ":" + request + "\n").size();
    double ping = 0, bare = 0;
    for (auto _ : state) {
        ping = outsideToolSeconds("ping " + port + " " + instId + " " + std::to_string(Rounds));
        BareEcho echo;
        bare = outsideToolSeconds("echo " + std::to_string(echo.port()) + " " + std::to_string(requestBytes) + " " +
                                  std::to_string(Rounds));
        if (ping == 0 || bare == 0) {
            state.SkipWithError("the outside tool failed");
            return;
        }
        state.SetIterationTime(ping);
    }
    state.counters["ping_us"] = ping * 1e6;
    state.counters["bare_us"] = bare * 1e6;
    state.counters["vs_bare_tcp"] = ping / bare;
}
BENCHMARK(InstancePingFromAnOutsideTool)->UseManualTime()->Iterations(1)->Repetitions(3);

void Echo64KiBOverTcpU64Json(benchmark::State& state)
{
    remotePing(state, true, 65536);
}
BENCHMARK(Echo64KiBOverTcpU64Json)->UseRealTime();

}  // namespace
