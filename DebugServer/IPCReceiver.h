#pragma once

// The one thread of the remote debug server that talks to the network: it accepts
// debuggers, sends each the connect check, keeps to the connection limit, waits on all
// channels at once and hands every message to the message callback. Its send serves
// every other thread.

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "DebugServer/CSemaphore.h"
#include "DebugServer/ChannelInfo.h"
#include "DebugServer/DataBlock.h"
#include "DebugServer/TCPIPConnection.h"

struct pollfd;

namespace vadedi {

class IReceiveMessageCB
{
public:
    virtual ~IReceiveMessageCB() = default;
    // One message; `message` refers to the receive buffer and lives for the call only.
    virtual void receivedMessage(ChannelInfo* channel, const DataBlock& message) = 0;
};

class IUpdateConnectionCB
{
public:
    virtual ~IUpdateConnectionCB() = default;
    virtual void connectionAdded(ChannelInfo* channel) = 0;
    virtual void connectionRemoved(ChannelInfo* channel) = 0;
};

class IPCReceiver
{
public:
    // Channels at once; the next client is refused.
    static constexpr std::size_t kMaxChannels = 1023;
    // What the frames under way on all channels together may hold beyond each channel's
    // free share: four of the longest frames.
    static constexpr std::size_t kFrameBudget = 4 * std::size_t{kMaxFrameLength};

    explicit IPCReceiver(std::size_t frameBudget = kFrameBudget) : m_frameBudget(frameBudget) {}
    IPCReceiver(const IPCReceiver&) = delete;
    IPCReceiver& operator=(const IPCReceiver&) = delete;
    // Stops a receiver that still runs.
    ~IPCReceiver();

    // Takes the listener over and creates the channel lock and the wake-up pipe.
    bool initialize(std::unique_ptr<TCPIPConnection> listener);
    void setMessageCB(IReceiveMessageCB* callback) { m_messageCB = callback; }
    void setUpdateCB(IUpdateConnectionCB* callback) { m_updateCB = callback; }
    // Starts the receive thread "KV VESK Server". Once.
    bool start();
    // Clients are accepted only while enabled; a receiver starts disabled.
    bool enable();
    bool disable();
    // One frame to `channel`; without a channel, to every enabled channel that has a
    // request server (true whatever those sends gave).
    bool send(const DataBlock& block, ChannelInfo* channel);
    int getListenPort() const;
    // Ends the thread and destroys every channel and the listener.
    bool stop();

private:
    struct WaitSet;

    void receiveLoop();
    void runPass();
    void buildWaitSet(WaitSet& waitSet);
    bool wait(WaitSet& waitSet, int& ready);
    bool readUpdatePipe();
    void acceptClient();
    void refuseWithoutDescriptors();
    void admit(std::unique_ptr<ChannelInfo> channel);
    void serveChannels(const WaitSet& waitSet, std::vector<ChannelInfo*>& failed);
    bool deliver(ChannelInfo* channel, const DataBlock& message);
    void removeChannels(const std::vector<ChannelInfo*>& failed);
    bool wake(const char* event, std::size_t size);
    void closeDescriptors();

    std::set<ChannelInfo*> m_channels;  // owned
    IReceiveMessageCB* m_messageCB = nullptr;
    IUpdateConnectionCB* m_updateCB = nullptr;
    std::thread m_thread;
    std::unique_ptr<TCPIPConnection> m_listener;
    RWLock m_rwlockChannels;
    std::atomic<bool> m_stop{false};
    int m_updatePipe[2] = {-1, -1};
    // Kept open to be given up when the descriptors run out, so that a waiting client
    // can be taken off the listen queue and refused.
    int m_spareDescriptor = -1;
    std::atomic<bool> m_acceptEnabled{false};
    FrameBudget m_frameBudget;
};

}  // namespace vadedi
