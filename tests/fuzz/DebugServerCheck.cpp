// Several debuggers of the remote debug server at once over loopback TCP, through its real
// listener, receive thread, connection requests and call dispatch, with one small target
// and the broker. The server is started once; each input begins with the target as new
// and ends with every debugger gone. A further connection, never bound, paces the steps: its heartbeat comes
// back only after the receive thread has served what was sent before it (one frame per
// channel and pass, so one heartbeat more than frames sent). What each debugger gets is
// the connect check and then whole frames within the frame limit.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ConnectionScript.h"
#include "DebugServer/ConnServer.h"
#include "DebugServer/HostInterface.h"
#include "DebugServer/VSKRegistry.h"
#include "FuzzChecks.h"
#include "Framework/Debug/VESKSimulation.h"
#include "support/FakeDebugTarget.h"

namespace halvane_fuzz {

namespace {

using namespace vadedi;

constexpr const char* kTargetName = "fuzz.core";
constexpr std::chrono::seconds kPatience{10};

std::string word(uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

std::string frame(const std::string& payload)
{
    return word(uint32_t(payload.size())) + payload;
}

uint32_t wordAt(const std::string& bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

const std::string kHeartbeat = frame(word(0) + word(3));
const std::string kHeartbeatAnswer = frame(word(0) + word(3) + word(0));

class NoFactories : public VESKBroker
{
public:
    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void Release() override {}
    VESKReturn_t GetSimulationFactories(uint32_t, uint32_t, VESKSimulationFactory**, uint32_t* actual) override
    {
        *actual = 0;
        return VESK_STATUS_OK;
    }
    VESKReturn_t GetSimulationInfos(uint32_t, uint32_t, VESKSimulationInfo_t*, uint32_t* actual) override
    {
        *actual = 0;
        return VESK_STATUS_OK;
    }
    VESKSimulation* SelectSimulation(uint32_t, VESKErrorCallback*, VESKSimulationCallback*, char*) override
    {
        return nullptr;
    }
};

// The frames of one direction as the receiver counts them: how many a run of bytes
// completes; none more once a length over the limit has closed the channel.
class FrameCounter
{
public:
    unsigned take(const std::string& bytes)
    {
        unsigned completed = 0;
        for (size_t at = 0; at < bytes.size() && !over_;) {
            if (lengthFilled_ < 4) {
                length_ |= uint32_t(uint8_t(bytes[at++])) << (8 * lengthFilled_++);
                if (lengthFilled_ < 4)
                    continue;
                over_ = length_ > kMaxFrameLength;
            } else {
                const size_t part = std::min<size_t>(bytes.size() - at, length_ - payloadFilled_);
                payloadFilled_ += uint32_t(part);
                at += part;
            }
            if (lengthFilled_ == 4 && payloadFilled_ == length_ && !over_) {
                ++completed;
                lengthFilled_ = length_ = payloadFilled_ = 0;
            }
        }
        return completed;
    }

private:
    uint32_t lengthFilled_ = 0;
    uint32_t length_ = 0;
    uint32_t payloadFilled_ = 0;
    bool over_ = false;
};

struct Debugger
{
    int socket = -1;
    bool checked = false;   // the connect check has come
    std::string received;   // not yet read as frames
    FrameCounter sent;
};

class Server
{
public:
    Server()
    {
        host_.addTargetInfo(VESKTargetInfo_t(1, "Core", kTargetName, "1.0", "a core", "Proc", 2, true, 0, "sys", 0,
                                             "the system", false));
        VSKRegistry* registry = VSKRegistry::getVSKRegistry();
        registry->registerVESKHostInterface(&host_);
        registry->registerBroker(&broker_);
        registry->registerTarget(kTargetName, &wrapper_, "Core");
        port_ = registry->initRemoteAccess("127.0.0.1", 0, 0);
        require(port_ > 0, "the server listens");
        registry->enableVESKServer();
        open(pacer_);
    }
    ~Server()
    {
        for (Debugger& debugger : debuggers_)
            reset(debugger);
        VSKRegistry::getVSKRegistry()->terminateRemoteAccess();
        VSKRegistry::deleteVSKRegistry();
        reset(pacer_);
        if (input_)
            std::fclose(input_);
    }

    // The target as new: the server itself stays from one input to the next.
    void begin()
    {
        target_ = halvane_test::FakeDebugTarget();
        target_.addSpace(0, "memory", true);
    }

    void run(const ClientStep& step)
    {
        Debugger& debugger = debuggers_[step.connection];
        unsigned frames = 0;
        if (step.action == ClientStep::Close) {
            reset(debugger);
        } else if (step.action == ClientStep::Open) {
            reset(debugger);
            open(debugger);
            static const char* const names[] = {nullptr, ConnServer::kBrokerChannel, kTargetName};
            if (const char* name = names[step.greeting % 3])
                frames = send(debugger, frame(word(ConnServer::kBindRequest) + name + std::string(1, '\0')));
        } else {
            if (debugger.socket < 0)
                open(debugger);
            frames = send(debugger, step.bytes);
        }
        pace(frames + 1);
    }

    // Every debugger gone, its channel removed, and the server still taking new ones.
    void finish()
    {
        for (Debugger& debugger : debuggers_)
            reset(debugger);
        pace(2);
        open(debuggers_[0]);
        reset(debuggers_[0]);
    }

private:
    void open(Debugger& debugger)
    {
        debugger = Debugger();
        debugger.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        require(debugger.socket >= 0, "a socket");
        // Closed with a reset: an execution leaves no socket waiting behind it.
        const linger abort{1, 0};
        setsockopt(debugger.socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        const int on = 1;
        setsockopt(debugger.socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Without blocking: the fuzzer's timer signal would cut a waiting connect short.
        fcntl(debugger.socket, F_SETFL, O_NONBLOCK);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(uint16_t(port_));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int connected = connect(debugger.socket, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        require(connected == 0 || errno == EINPROGRESS, std::string("a connection to the server: ") + std::strerror(errno));
        waitUntil([&] { return debugger.checked || debugger.socket < 0; }, "no connect check");
        require(debugger.checked, "the server takes no new connection");
    }

    static void reset(Debugger& debugger)
    {
        if (debugger.socket >= 0)
            ::close(debugger.socket);
        debugger.socket = -1;
    }

    // The frames the bytes complete.
    unsigned send(Debugger& debugger, const std::string& bytes)
    {
        const unsigned frames = debugger.sent.take(bytes);
        for (size_t done = 0; done < bytes.size() && debugger.socket >= 0;) {
            const ssize_t n = ::send(debugger.socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0)
                done += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            else
                serve(10);
        }
        return frames;
    }

    // Heartbeats on the pacing connection, each after the answer to the one before.
    void pace(unsigned heartbeats)
    {
        for (unsigned i = 0; i < heartbeats; ++i) {
            require(::send(pacer_.socket, kHeartbeat.data(), kHeartbeat.size(), MSG_NOSIGNAL) ==
                        ssize_t(kHeartbeat.size()),
                    "the pacing connection takes its heartbeat");
            waitUntil([&] { return pacer_.received.size() >= kHeartbeatAnswer.size(); }, "no heartbeat answer");
            require(pacer_.received.compare(0, kHeartbeatAnswer.size(), kHeartbeatAnswer) == 0,
                    "a heartbeat answered otherwise");
            pacer_.received.erase(0, kHeartbeatAnswer.size());
        }
    }

    template <typename Done>
    void waitUntil(Done done, const char* failure)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            require(std::chrono::steady_clock::now() < deadline, std::string("the server stalls: ") + failure);
            serve(100);
        }
    }

    // Reads what has come for every debugger, waiting up to `ms` for something.
    void serve(int ms)
    {
        std::vector<pollfd> polled;
        std::vector<Debugger*> owners;
        for (Debugger* debugger : all()) {
            if (debugger->socket < 0)
                continue;
            polled.push_back({debugger->socket, POLLIN, 0});
            owners.push_back(debugger);
        }
        if (polled.empty() || poll(polled.data(), polled.size(), ms) <= 0)
            return;
        for (size_t i = 0; i < polled.size(); ++i)
            if (polled[i].revents)
                receive(*owners[i]);
    }

    void receive(Debugger& debugger)
    {
        char chunk[65536];
        ssize_t n;
        while ((n = ::recv(debugger.socket, chunk, sizeof chunk, 0)) > 0)
            debugger.received.append(chunk, size_t(n));
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            reset(debugger);  // the server closed the channel
            return;
        }
        takeCheck(debugger);
        // The pacer's answers stay for pace().
        if (debugger.checked && &debugger != &pacer_)
            takeFrames(debugger.received);
    }

    static void takeCheck(Debugger& debugger)
    {
        std::string& bytes = debugger.received;
        if (debugger.checked || bytes.size() < 12)
            return;
        require(wordAt(bytes, 0) == 8 && (wordAt(bytes, 4) == g_magicNumber || wordAt(bytes, 4) == g_magicNumber + 1),
                "a connect check of another form");
        bytes.erase(0, 12);
        debugger.checked = true;
    }

    // Whole frames within the limit, taken off the front.
    static void takeFrames(std::string& bytes)
    {
        size_t at = 0;
        while (bytes.size() - at >= 4) {
            const uint32_t length = wordAt(bytes, at);
            require(length <= kMaxFrameLength, "a frame to a debugger over the frame limit");
            if (bytes.size() - at - 4 < length)
                break;
            at += 4 + length;
        }
        bytes.erase(0, at);
    }

    std::vector<Debugger*> all()
    {
        std::vector<Debugger*> list{&pacer_};
        for (Debugger& debugger : debuggers_)
            list.push_back(&debugger);
        return list;
    }

    // Console input a call may ask the target for.
    FILE* input_ = std::fopen("/dev/null", "r");
    halvane_test::FakeDebugTarget target_;
    VESKIPCRemoteConnection::VESKWrapperHostInterface wrapper_{&target_, input_};
    VESKIPCRemoteConnection::HostInterface host_;
    NoFactories broker_;
    int port_ = 0;
    Debugger pacer_;
    Debugger debuggers_[kScriptConnections];
};

}  // namespace

void checkDebugServer(const uint8_t* data, size_t size)
{
    static Server server;
    server.begin();
    for (const ClientStep& step : clientScript(data, size))
        server.run(step);
    server.finish();
}

}  // namespace halvane_fuzz
