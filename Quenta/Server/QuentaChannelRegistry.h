#pragma once

// The router's channels: the endpoints that messages are delivered to, each under a
// channel id that instances register on. Ids are dense and the most recently freed one
// is taken first. A channel may carry an origin text, which the first instance that
// registers on it takes over.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quenta/QuentaConnectionInterface.h"
#include "Quenta/QuentaPluginInterface.h"

namespace quenta {
namespace impl {

class QuentaChannelRegistry
{
public:
    class ChannelEntry
    {
    public:
        virtual ~ChannelEntry() {}
        virtual r0main::QuentaInterface* getQuentaInterface() = 0;

    private:
        friend class QuentaChannelRegistry;
        // Counted up under the registry's channel mutex, down without it. A channel removed
        // from within a delivery to it is retired, under the mutex by that thread: its last
        // delivery to end, on the same thread, deletes it.
        std::atomic<unsigned> deliveries_{0};
        bool retired_ = false;
        // Being removed: no instance may register on it any more.
        bool closing_ = false;
    };

    // A channel's endpoint held for one delivery: until it is let go, removing the channel
    // waits, so the endpoint is not destroyed while a thread is inside it.
    class Delivery
    {
    public:
        // Made under the registry's channel mutex.
        Delivery(QuentaChannelRegistry& registry, ChannelEntry& entry);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;
        r0main::QuentaInterface* endpoint() const { return entry_.getQuentaInterface(); }

    private:
        friend class QuentaChannelRegistry;
        QuentaChannelRegistry& registry_;
        ChannelEntry& entry_;
        const Delivery* outer_;  // the calling thread's delivery this one is inside of
    };

    // An endpoint that the channel does not own.
    class QuentaInterfaceChannel : public ChannelEntry
    {
    public:
        explicit QuentaInterfaceChannel(r0main::QuentaInterface* endpoint) : endpoint_(endpoint) {}
        r0main::QuentaInterface* getQuentaInterface() override { return endpoint_; }

    private:
        r0main::QuentaInterface* endpoint_;
    };

    // A C handler: a non-zero result is thrown as a QuentaErrorException with its low 32 bits.
    class QuentaCChannel : public ChannelEntry, public r0main::QuentaInterface
    {
    public:
        explicit QuentaCChannel(const r0main::QuentaC_CommunicationChannel& channel);
        r0main::QuentaInterface* getQuentaInterface() override { return this; }
        void quentaHandleMessage(const uint64_t* message) override;

    private:
        r0main::QuentaC_MessageHandler handler_;
        uint64_t handle_;
    };

    QuentaChannelRegistry() = default;
    QuentaChannelRegistry(const QuentaChannelRegistry&) = delete;
    QuentaChannelRegistry& operator=(const QuentaChannelRegistry&) = delete;

    uint64_t add(std::unique_ptr<ChannelEntry> entry);
    // False when `channelId` names no channel. Returns once no other thread is inside a
    // delivery to it (a delivery of the calling thread itself does not hold it up).
    bool remove(uint64_t channelId);
    // The endpoint of a channel, null when `channelId` names none.
    r0main::QuentaInterface* find(uint64_t channelId);
    // The channel held for a delivery, or null when `channelId` names no channel or one
    // being removed.
    std::unique_ptr<Delivery> hold(uint64_t channelId);
    // Marks a channel as being removed, so that no instance registers on it from now on.
    void close(uint64_t channelId);
    // False for a channel being removed; true otherwise, also for an id that names none.
    bool acceptsInstances(uint64_t channelId);
    // The channel held for a delivery; QuentaInternalError "Invalid channelId" when
    // `channelId` names no channel.
    Delivery route(uint64_t channelId);

    void setOrigin(uint64_t channelId, const std::string& origin);
    // Moves the origin of `channelId` into `origin`; false, and `origin` untouched, when it has none.
    bool takeOrigin(uint64_t channelId, std::string& origin);
    // Deletes every channel and origin; no instance hears of it.
    void clear();

private:
    std::mutex channelMutex_;
    std::condition_variable deliveryEnded_;
    // Removals waiting for deliveries to end, changed under the channel mutex: a delivery
    // that ends while none waits takes no lock and wakes no one.
    std::atomic<unsigned> removalsWaiting_{0};
    std::vector<std::unique_ptr<ChannelEntry>> channels_;
    std::vector<uint64_t> freeIds_;
    std::mutex originMutex_;
    std::unordered_map<uint64_t, std::string> origins_;
};

}  // namespace impl
}  // namespace quenta
