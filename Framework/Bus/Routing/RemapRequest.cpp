/*
 * Keeps channel handlers in slot registries and passes bus events on to them. A handler enters its
 * primary registry, and optionally that of an intermediary, on construction and keeps the slot
 * index it gets, which is its key for leaving again. Freed slots form a list threaded through the
 * slot array itself, told apart from handler pointers by bit 0.
 */
#include "Framework/Bus/Routing/RemapRequest.h"

namespace pv {

namespace {

// Handler pointers are aligned, so their bit 0 is clear; links are odd, and so is the end mark -1.
bool isFreeLink(uint64_t slot)
{
    return slot & 1u;
}

}  // namespace

uint64_t ChannelHandlerBase::Observer::enter(ChannelHandlerBase* handler)
{
    const uint64_t word = reinterpret_cast<uint64_t>(handler);
    if (freeHead_ == -1) {
        slots_.push_back(word);
        return slots_.size() - 1;
    }
    // The slot freed last is reused first: after slot 3 was freed the head is 7, and 7 >> 1 gives
    // 3 back.
    const uint64_t index = uint64_t(freeHead_) >> 1;
    freeHead_ = int64_t(slots_[index]);
    --freeCount_;
    slots_[index] = word;
    return index;
}

void ChannelHandlerBase::Observer::remove(uint64_t index)
{
    const uint64_t count = slots_.size();
    if (index >= count || isFreeLink(slots_[index]))
        return;
    // An occupied last slot is popped rather than linked, so the free list never names an index
    // past the end.
    if (index + 1 == count) {
        slots_.pop_back();
        if (count - 1 == freeCount_) {
            slots_.clear();
            freeHead_ = -1;
            freeCount_ = 0;
        }
        return;
    }
    if (freeCount_ + 1 == count) {
        slots_.clear();
        freeHead_ = -1;
        freeCount_ = 0;
        return;
    }
    ++freeCount_;
    slots_[index] = uint64_t(freeHead_);
    freeHead_ = int64_t(2 * index + 1);
}

ChannelHandlerBase* ChannelHandlerBase::Observer::getHandler(uint64_t index) const
{
    if (index >= slots_.size() || isFreeLink(slots_[index]))
        return nullptr;
    return reinterpret_cast<ChannelHandlerBase*>(slots_[index]);
}

template <typename Each>
void ChannelHandlerBase::Observer::broadcast(Each each)
{
    // The size is read again at each step because a handler may leave, and so shrink or clear the
    // array, while it is being called.
    for (uint64_t i = 0; i < slots_.size(); ++i) {
        if (!isFreeLink(slots_[i]))
            each(reinterpret_cast<ChannelHandlerBase*>(slots_[i]));
    }
}

void ChannelHandlerBase::Observer::handleBusMapChanged(unsigned long base, unsigned long size)
{
    broadcast([=](ChannelHandlerBase* handler) { handler->handleBusMapChanged(base, size); });
}

void ChannelHandlerBase::Observer::handleResetBusInterfaces()
{
    broadcast([](ChannelHandlerBase* handler) { handler->handleResetBusInterfaces(); });
}

void ChannelHandlerBase::Observer::intermediaryDetached()
{
    broadcast([](ChannelHandlerBase* handler) { handler->intermediaryDetached(); });
}

void ChannelHandlerBase::Observer::releaseHandlers()
{
    broadcast([](ChannelHandlerBase* handler) { handler->primaryObserverDestroyed(); });
    slots_.clear();
    freeHead_ = -1;
    freeCount_ = 0;
}

ChannelHandlerBase::ChannelHandlerBase(Observer* primary, Observer* secondary)
    : primaryObserver(primary), secondaryObserver(secondary)
{
    primaryIndex = primaryObserver->enter(this);
    if (secondaryObserver)
        secondaryIndex = secondaryObserver->enter(this);
}

ChannelHandlerBase::~ChannelHandlerBase()
{
    sendChannelHandlerDestroyed();
}

void ChannelHandlerBase::leaveSecondaryObserver()
{
    if (!secondaryObserver)
        return;
    Observer* registry = secondaryObserver;
    // Cleared before the removal, so that a second call, for instance from the destructor, does
    // nothing.
    secondaryObserver = nullptr;
    registry->remove(secondaryIndex);
}

void ChannelHandlerBase::sendChannelHandlerDestroyed()
{
    leaveSecondaryObserver();
    if (primaryObserver) {
        Observer* registry = primaryObserver;
        primaryObserver = nullptr;
        registry->remove(primaryIndex);
    }
}

class RemapTransactionIntermediary::private_state_t : public ChannelHandlerBase::Observer
{
public:
    // The slots still exist while this body runs, so handlers can leave the registry during the
    // broadcast.
    ~private_state_t() override { intermediaryDetached(); }
};

RemapTransactionIntermediary::RemapTransactionIntermediary() : state_(new private_state_t) {}

RemapTransactionIntermediary::~RemapTransactionIntermediary()
{
    delete state_;
}

void RemapTransactionIntermediary::detach()
{
    state_->intermediaryDetached();
}

ChannelHandlerBase::Observer* RemapTransactionIntermediary::getHandlerRegistry()
{
    return state_;
}

}  // namespace pv
