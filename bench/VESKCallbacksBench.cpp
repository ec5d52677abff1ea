// A target's callbacks through its request server to one raw debugger over loopback:
// mode changes, which wait for nothing, and application output, a blocking call that the
// debugger answers with the count it took.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "DebugServer/ConnServer.h"
#include "DebugServer/ReceiverRig.h"
#include "DebugServer/VESKServer.h"

namespace {

using namespace vadedi;
using vesk_test::RawClient;

constexpr uint32_t kCallKind = 0;
constexpr uint32_t kResponseKind = 2;

std::string frame(const std::vector<uint32_t>& words, const std::string& tail = "")
{
    std::string bytes(4 + words.size() * 4, '\0');
    const uint32_t length = static_cast<uint32_t>(words.size() * 4 + tail.size());
    std::memcpy(&bytes[0], &length, 4);
    std::memcpy(&bytes[4], words.data(), words.size() * 4);
    return bytes + tail;
}

// Takes the channel of the first call a bound debugger makes.
class ChannelCatcher : public IRequestServer
{
public:
    void receiveCall(CallContext context) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channel_ = context.channel;
        caught_.notify_all();
    }
    void releaseChannel(IChannel*) override {}
    IChannel* wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        caught_.wait_for(lock, std::chrono::seconds(5), [this] { return channel_ != nullptr; });
        return channel_;
    }

private:
    std::mutex mutex_;
    std::condition_variable caught_;
    IChannel* channel_ = nullptr;
};

// A connection server with one target, one debugger bound to it and registered for the
// callbacks given, and a thread that plays that debugger.
class OneDebugger
{
public:
    explicit OneDebugger(VESKCallbackType_t wanted)
    {
        connections_.addComponentCB("core", &catcher_);
        connections_.initialize("127.0.0.1", 0, 0, &connectionCB_, nullptr);
        connections_.start();
        connections_.enable();
        client_ = std::make_unique<RawClient>(connections_.getListenPort());
        client_->readConnectCheck();
        client_->write(frame({7}, std::string("core", 5)));
        client_->read(12);
        client_->write(frame({kCallKind, 1}));
        IChannel* channel = catcher_.wait();
        char enable[VESK_CB_COUNT] = {};
        enable[wanted] = 1;
        if (channel)
            server_.addCallback(channel, enable);
        ready_ = channel != nullptr;
    }
    ~OneDebugger()
    {
        client_->close();
        if (debugger_.joinable())
            debugger_.join();
        sender_.stop();
        connections_.stop();
    }
    bool ready() const { return ready_; }
    VESKServer& server() { return server_; }

    // Reads every callback; answers each with `answer` when it is not empty.
    void play(const std::string& answer)
    {
        debugger_ = std::thread([this, answer] {
            bool ok = true;
            while (ok) {
                client_->readFrame(ok);
                if (ok && !answer.empty())
                    ok = client_->write(answer);
            }
        });
    }

private:
    VESKCodec codec_;
    VESKCallSender sender_{5000, &codec_};
    VESKCallReceiver receiver_;
    VESKConnectionCB connectionCB_{&codec_, &sender_, &receiver_};
    ConnServer connections_;
    ChannelCatcher catcher_;
    VESKServer server_{&sender_};
    std::unique_ptr<RawClient> client_;
    std::thread debugger_;
    bool ready_ = false;
};

void BM_ModeChangeCallbacks(benchmark::State& state)
{
    OneDebugger debugger(VESK_CB_ModeChange);
    if (!debugger.ready())
        return state.SkipWithError("no debugger bound");
    debugger.play("");
    for (auto _ : state)
        debugger.server().modeChange(1, 0);
    state.SetItemsProcessed(state.iterations());
}

void BM_OutputCallbackBytes(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    OneDebugger debugger(VESK_CB_AppliOutput);
    if (!debugger.ready())
        return state.SkipWithError("no debugger bound");
    debugger.play(frame({kResponseKind, VESK_CB_AppliOutput, count}));
    const std::string text(count, 't');
    for (auto _ : state) {
        uint32_t taken = 0;
        debugger.server().appliOutput(1, count, &taken, text.data());
        if (taken != count)
            return state.SkipWithError("the debugger took less");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(count));
}

}  // namespace

BENCHMARK(BM_ModeChangeCallbacks)->UseRealTime();
BENCHMARK(BM_OutputCallbackBytes)->Arg(64)->Arg(4096)->UseRealTime();
