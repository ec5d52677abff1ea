#include "Quenta/Server/QuentaChannelRegistry.h"

#include "Quenta/Core/QuentaErrorException.h"

namespace quenta {
namespace impl {

using r0main::QuentaInterface;

namespace {

// The calling thread's innermost delivery (deliveries end innermost first): a channel
// removed from within a delivery to it waits only for the other threads' deliveries. A
// plain pointer, so that it stays usable while the thread's other thread-locals are
// destroyed at its exit. In static thread-local storage although the model library is
// loaded with dlopen: the leak checker misreads a dynamically allocated block at exit
// (its scan of the main thread crashed on it).
__attribute__((tls_model("initial-exec"))) thread_local const QuentaChannelRegistry::Delivery* innermostDelivery =
    nullptr;

}  // namespace

QuentaChannelRegistry::Delivery::Delivery(QuentaChannelRegistry& registry, ChannelEntry& entry)
    : registry_(registry), entry_(entry), outer_(innermostDelivery)
{
    ++entry_.deliveries_;
    innermostDelivery = this;
}

QuentaChannelRegistry::Delivery::~Delivery()
{
    innermostDelivery = outer_;
    // Read first: only this thread's own removal retires the channel, and once the count
    // is down another thread's removal may delete it.
    const bool retired = entry_.retired_;
    const bool last = entry_.deliveries_.fetch_sub(1) == 1;
    // Either a waiting removal is seen here, or it sees the lower count before it sleeps;
    // the lock keeps the wake-up from falling between its test and its sleep.
    if (registry_.removalsWaiting_.load() != 0) {
        std::lock_guard<std::mutex> lock(registry_.channelMutex_);
        registry_.deliveryEnded_.notify_all();
    }
    if (last && retired)
        delete &entry_;
}

QuentaChannelRegistry::QuentaCChannel::QuentaCChannel(const r0main::QuentaC_CommunicationChannel& channel)
    : handler_(reinterpret_cast<r0main::QuentaC_MessageHandler>(channel.handler)), handle_(channel.handle)
{
}

void QuentaChannelRegistry::QuentaCChannel::quentaHandleMessage(const uint64_t* message)
{
    const uint32_t code = static_cast<uint32_t>(handler_(handle_, message));
    if (code != 0)
        throw r0main::QuentaErrorException(static_cast<r0main::QuentaErrorCode>(code));
}

uint64_t QuentaChannelRegistry::add(std::unique_ptr<ChannelEntry> entry)
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (freeIds_.empty()) {
        channels_.push_back(std::move(entry));
        return channels_.size() - 1;
    }
    const uint64_t id = freeIds_.back();
    freeIds_.pop_back();
    channels_[id] = std::move(entry);
    return id;
}

bool QuentaChannelRegistry::remove(uint64_t channelId)
{
    std::unique_ptr<ChannelEntry> removed;
    {
        std::unique_lock<std::mutex> lock(channelMutex_);
        if (channelId >= channels_.size() || !channels_[channelId])
            return false;
        removed = std::move(channels_[channelId]);
        freeIds_.push_back(channelId);
        unsigned own = 0;
        for (const Delivery* delivery = innermostDelivery; delivery; delivery = delivery->outer_)
            own += &delivery->entry_ == removed.get() ? 1 : 0;
        ++removalsWaiting_;
        deliveryEnded_.wait(lock, [&] { return removed->deliveries_ == own; });
        --removalsWaiting_;
        if (own > 0) {
            removed->retired_ = true;
            removed.release();
        }
    }
    return true;
}

QuentaInterface* QuentaChannelRegistry::find(uint64_t channelId)
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (channelId >= channels_.size() || !channels_[channelId])
        return nullptr;
    return channels_[channelId]->getQuentaInterface();
}

std::unique_ptr<QuentaChannelRegistry::Delivery> QuentaChannelRegistry::hold(uint64_t channelId)
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (channelId >= channels_.size() || !channels_[channelId] || channels_[channelId]->closing_)
        return nullptr;
    return std::make_unique<Delivery>(*this, *channels_[channelId]);
}

void QuentaChannelRegistry::close(uint64_t channelId)
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (channelId < channels_.size() && channels_[channelId])
        channels_[channelId]->closing_ = true;
}

bool QuentaChannelRegistry::acceptsInstances(uint64_t channelId)
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    return channelId >= channels_.size() || !channels_[channelId] || !channels_[channelId]->closing_;
}

QuentaChannelRegistry::Delivery QuentaChannelRegistry::route(uint64_t channelId)
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (channelId >= channels_.size() || !channels_[channelId])
        throw r0main::QuentaInternalError("Invalid channelId");
    return Delivery(*this, *channels_[channelId]);
}

void QuentaChannelRegistry::setOrigin(uint64_t channelId, const std::string& origin)
{
    std::lock_guard<std::mutex> lock(originMutex_);
    origins_[channelId] = origin;
}

bool QuentaChannelRegistry::takeOrigin(uint64_t channelId, std::string& origin)
{
    std::lock_guard<std::mutex> lock(originMutex_);
    const auto found = origins_.find(channelId);
    if (found == origins_.end())
        return false;
    origin = std::move(found->second);
    origins_.erase(found);
    return true;
}

void QuentaChannelRegistry::clear()
{
    {
        std::lock_guard<std::mutex> lock(originMutex_);
        origins_.clear();
    }
    std::lock_guard<std::mutex> lock(channelMutex_);
    channels_.clear();
    freeIds_.clear();
}

}  // namespace impl
}  // namespace quenta
