#include "DebugServer/IPCReceiver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "DebugServer/ipccommon.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Host/HostServices.h"

namespace vadedi {

namespace {

const char kUpdateEvent[] = "Update";                    // sent with its terminator
const char kShutdownEvent[] = {'S', 'h', 'u', 't', 'd', 'o', 'w', 'n'};  // without
constexpr std::size_t kPipeReadLimit = 100;
constexpr short kChannelEvents = POLLIN | POLLPRI;
constexpr short kReadable = POLLIN | POLLHUP | POLLERR | POLLNVAL;

constexpr auto kPauseAfterFailure = std::chrono::milliseconds(10);

void reportCrash()
{
    fab::writeMessage(STDOUT_FILENO, "tcp crash\n");
}

// Runs `work`; an exception it throws is reported, and false.
template <typename Work>
bool guarded(Work work)
{
    try {
        work();
        return true;
    } catch (...) {
        reportCrash();
        return false;
    }
}

int openSpareDescriptor()
{
    return fab::aboveStandard(open("/dev/null", O_RDONLY | O_CLOEXEC));
}

bool outOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

}  // namespace

// What one pass waits on: the listener while accepting, the enabled channels, then the
// read end of the wake-up pipe.
struct IPCReceiver::WaitSet
{
    std::vector<pollfd> descriptors;
    std::vector<ChannelInfo*> channels;  // descriptors[firstChannel + i] is channels[i]
    std::size_t firstChannel = 0;
    bool hasListener = false;

    const pollfd& pipe() const { return descriptors.back(); }
};

IPCReceiver::~IPCReceiver()
{
    stop();
}

bool IPCReceiver::initialize(std::unique_ptr<TCPIPConnection> listener)
{
    m_listener = std::move(listener);
    if (!m_rwlockChannels.create(makeUniqueName("WX_RWLockChannels").c_str(), true)) {
        logError(0, "m_rwlockChannels.create(makeUniqueName(\"WX_RWLockChannels\").c_str(), true) failed");
        logError(0, "init() failed");
        return false;
    }
    if (fab::pipeAboveStandard(m_updatePipe, O_CLOEXEC) == -1) {
        m_updatePipe[0] = m_updatePipe[1] = -1;
        logError(0, "pipe(m_updatePipe) != -1 failed");
        logError(0, "init() failed");
        return false;
    }
    m_spareDescriptor = openSpareDescriptor();
    return true;
}

bool IPCReceiver::start()
{
    if (m_thread.joinable() || m_updatePipe[0] < 0)
        return false;
    m_thread = std::thread(&IPCReceiver::receiveLoop, this);
    fab::set_thread_name(&m_thread, "KV VESK Server");
    return true;
}

bool IPCReceiver::enable()
{
    RWLockGuard shared(m_rwlockChannels, false);
    m_acceptEnabled = true;
    return wake(kUpdateEvent, sizeof kUpdateEvent);
}

bool IPCReceiver::disable()
{
    RWLockGuard shared(m_rwlockChannels, false);
    m_acceptEnabled = false;
    return wake(kUpdateEvent, sizeof kUpdateEvent);
}

int IPCReceiver::getListenPort() const
{
    return m_listener ? m_listener->port() : 0;
}

bool IPCReceiver::send(const DataBlock& block, ChannelInfo* channel)
{
    RWLockGuard shared(m_rwlockChannels, false);
    logTrace("Sending data size %d on channel %d", block.size(), channel ? static_cast<int>(channel->channelId()) : 0);
    if (channel)
        return !channel->isDisabled() && channel->connection().send(block);
    for (ChannelInfo* each : m_channels)
        if (each->getRequestServer() && !each->isDisabled())
            each->connection().send(block);
    return true;
}

bool IPCReceiver::stop()
{
    if (m_thread.joinable()) {
        {
            RWLockGuard shared(m_rwlockChannels, false);
            m_stop = true;
            if (!wake(kShutdownEvent, sizeof kShutdownEvent))
                return false;
        }
        m_thread.join();
    }
    m_listener.reset();
    for (ChannelInfo* channel : m_channels) {
        channel->disable();
        delete channel;
    }
    m_channels.clear();
    closeDescriptors();
    return true;
}

bool IPCReceiver::wake(const char* event, std::size_t size)
{
    ssize_t written;
    do
        written = write(m_updatePipe[1], event, size);
    while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(size);
}

void IPCReceiver::closeDescriptors()
{
    for (int* end : {&m_updatePipe[0], &m_updatePipe[1], &m_spareDescriptor}) {
        if (*end >= 0)
            ::close(*end);
        *end = -1;
    }
}

// A pass that fails is reported and the loop goes on: the server outlives it.
void IPCReceiver::receiveLoop()
{
    while (!m_stop)
        if (!guarded([this] { runPass(); }))
            std::this_thread::sleep_for(kPauseAfterFailure);
}

void IPCReceiver::runPass()
{
    WaitSet waitSet;
    buildWaitSet(waitSet);
    int ready = 0;
    if (!wait(waitSet, ready))
        return;
    if (m_stop) {
        logTrace("After select, shutdown detected exiting loop");
        return;
    }
    if (ready == 0)
        return;
    logTrace("After select, received signal on socket(s)");
    if (waitSet.pipe().revents && readUpdatePipe())
        return;
    if (waitSet.hasListener && waitSet.descriptors.front().revents && m_acceptEnabled) {
        logTrace("Received signal on listener socket");
        acceptClient();
        if (ready == 1)
            return;
    }
    std::vector<ChannelInfo*> failed;
    serveChannels(waitSet, failed);
    removeChannels(failed);
}

void IPCReceiver::buildWaitSet(WaitSet& waitSet)
{
    if (m_acceptEnabled && m_listener) {
        waitSet.descriptors.push_back({m_listener->socket(), POLLIN, 0});
        waitSet.hasListener = true;
    }
    waitSet.firstChannel = waitSet.descriptors.size();
    {
        RWLockGuard shared(m_rwlockChannels, false);
        for (ChannelInfo* channel : m_channels) {
            if (channel->isDisabled())
                continue;
            waitSet.descriptors.push_back({channel->connection().socket(), kChannelEvents, 0});
            waitSet.channels.push_back(channel);
        }
    }
    waitSet.descriptors.push_back({m_updatePipe[0], POLLIN, 0});
    logTrace("Before select on all sockets");
}

bool IPCReceiver::wait(WaitSet& waitSet, int& ready)
{
    do
        ready = poll(waitSet.descriptors.data(), waitSet.descriptors.size(), -1);
    while (ready < 0 && errno == EINTR);
    if (ready >= 0)
        return true;
    if (m_stop) {
        logTrace("After select, shutdown detected exiting loop");
        return false;
    }
    logTrace("select failed!");
    std::this_thread::sleep_for(kPauseAfterFailure);
    return false;
}

// True when the pipe carried the shutdown.
bool IPCReceiver::readUpdatePipe()
{
    char events[kPipeReadLimit + 1] = {};
    ssize_t got;
    do
        got = read(m_updatePipe[0], events, kPipeReadLimit);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    logTrace("Received event on update pipe: %s", events);
    return memmem(events, static_cast<std::size_t>(got), kShutdownEvent, sizeof kShutdownEvent) != nullptr;
}

namespace {

bool sendConnectCheck(TCPIPConnection& connection, uint32_t constant)
{
    DataBlock check(8);
    check.write(constant);
    check.write(connection.channelId());
    return connection.send(check);
}

}  // namespace

// A client whose record cannot be made is refused alone: its connection closes with the
// record.
void IPCReceiver::acceptClient()
{
    try {
        std::unique_ptr<TCPIPConnection> connection = m_listener->acceptConnection();
        if (!connection) {
            if (outOfDescriptors(errno))
                refuseWithoutDescriptors();
            else if (errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(kPauseAfterFailure);  // the client waits in the queue
            return;
        }
        if (m_channels.size() + 1 > kMaxChannels) {
            logTrace("Refusing new client connection attempt due to connection limit, Channel ID = %d",
                     static_cast<int>(connection->channelId()));
            sendConnectCheck(*connection, g_magicNumber + 1);
            return;
        }
        connection->setFrameBudget(&m_frameBudget);
        auto channel = std::make_unique<ChannelInfo>(*this, std::move(connection));
        if (sendConnectCheck(channel->connection(), g_magicNumber))
            admit(std::move(channel));
    } catch (const std::exception& failure) {
        logError(0, "Refusing new client connection attempt: %s", failure.what());
    }
}

// The client waiting in the listen queue is taken with the spare descriptor and refused,
// so that the listener does not stay ready for ever.
void IPCReceiver::refuseWithoutDescriptors()
{
    if (m_spareDescriptor < 0) {
        std::this_thread::sleep_for(kPauseAfterFailure);
        m_spareDescriptor = openSpareDescriptor();
        return;
    }
    ::close(m_spareDescriptor);
    m_spareDescriptor = -1;
    if (std::unique_ptr<TCPIPConnection> connection = m_listener->acceptConnection()) {
        errno = EMFILE;
        logError(0, "Refusing new client connection attempt, out of descriptors, Channel ID = %d",
                 static_cast<int>(connection->channelId()));
        guarded([&] { sendConnectCheck(*connection, g_magicNumber + 1); });
    }
    m_spareDescriptor = openSpareDescriptor();
}

void IPCReceiver::admit(std::unique_ptr<ChannelInfo> channel)
{
    RWLockGuard exclusive(m_rwlockChannels, true);
    m_channels.insert(channel.get());
    ChannelInfo* added = channel.release();
    logTrace("New client connected, Channel ID = %d", static_cast<int>(added->channelId()));
    if (m_updateCB)
        guarded([&] { m_updateCB->connectionAdded(added); });
}

void IPCReceiver::serveChannels(const WaitSet& waitSet, std::vector<ChannelInfo*>& failed)
{
    RWLockGuard shared(m_rwlockChannels, false);
    for (std::size_t i = 0; i < waitSet.channels.size(); ++i) {
        ChannelInfo* channel = waitSet.channels[i];
        const short events = waitSet.descriptors[waitSet.firstChannel + i].revents;
        const int id = static_cast<int>(channel->channelId());
        if (events & POLLPRI)
            logError(1, "Exception Received on socket, channel id: %d", id);
        if (!(events & kReadable) || channel->isDisabled())
            continue;
        DataBlock message;
        const TCPIPConnection::Receipt receipt = channel->connection().receiveAvailable(message);
        if (receipt == TCPIPConnection::Receipt::Pending)
            continue;
        if (receipt == TCPIPConnection::Receipt::Complete) {
            logTrace("Received data on Channel ID = %d", id);
            const bool delivered = deliver(channel, message);
            channel->connection().releaseReceiveBuffer();
            if (delivered)
                continue;
        } else {
            logTrace("Client Disconnected, channel id = %d", id);
        }
        failed.push_back(channel);
    }
}

// False when handling the message threw: its channel is closed, the server goes on.
bool IPCReceiver::deliver(ChannelInfo* channel, const DataBlock& message)
{
    return !m_messageCB || guarded([&] { m_messageCB->receivedMessage(channel, message); });
}

void IPCReceiver::removeChannels(const std::vector<ChannelInfo*>& failed)
{
    if (failed.empty())
        return;
    {
        RWLockGuard exclusive(m_rwlockChannels, true);
        for (ChannelInfo* channel : failed) {
            channel->disable();
            m_channels.erase(channel);
        }
    }
    for (ChannelInfo* channel : failed) {
        if (m_updateCB)
            guarded([&] { m_updateCB->connectionRemoved(channel); });
        delete channel;
    }
}

}  // namespace vadedi
