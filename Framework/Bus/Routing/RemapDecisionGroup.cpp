#include "Framework/Bus/Routing/RemapDecisionGroup.h"

#include <list>

namespace pv {

template <typename A>
class DecisionList;

class RemapDecisionGroup::Impl
{
public:
    explicit Impl(RemapDecisionGroup* owner);
    ~Impl();

    void reference() { ++references_; }
    void dereference()
    {
        if (--references_ == 0)
            delete this;
    }

    template <typename A>
    DecisionList<A>& decisions();
    template <typename A>
    bool settle(Channel<A>* channel, const SequenceId& id);
    void revokeLiveLists();
    void raiseResetCounts();
    bool empty() const;
    bool inFlight() const;
    void callHookIfEmpty();

    RemapDecisionGroup* owner;
    uint64_t resetGeneration = 0;
    uint64_t revokeGeneration = 0;
    uint32_t pendingDecisions = 0;

private:
    uint32_t references_ = 1;  // the owning group's
    DecisionList<AccessRead>* reads_;
    DecisionList<AccessWrite>* writes_;
};

// One channel that depends on the group: observed while alive, watched for emptiness
// while accesses drain from it after its destruction.
template <typename A>
class Decision : public Channel<A>::Observer, public Channel<A>::DestroyedAndEmptyObserver
{
public:
    using List = std::list<Decision*>;

    Decision(DecisionList<A>* owner, Channel<A>* channel) : owner(owner), channel(channel)
    {
        channel->addObserver(this);
    }
    ~Decision() override
    {
        if (channel)
            channel->removeObserver(this);
        if (drainingChannel)
            drainingChannel->removeDestroyedAndEmptyObserver(this);
        unlink();
    }

    void notifyChannelDestroyed(Channel<A>* destroyed) override;
    void notifyChannelDestroyedAndEmpty(Channel<A>* drained) override;

    // Moves to the draining list when accesses are still in flight on the destroyed
    // channel; true when it did.
    bool startDraining(Channel<A>* destroyed);

    void appendTo(List& to)
    {
        unlink();
        list_ = &to;
        position_ = to.insert(to.end(), this);
    }
    void unlink()
    {
        if (list_)
            list_->erase(position_);
        list_ = nullptr;
    }

    DecisionList<A>* owner;
    Channel<A>* channel;
    Channel<A>* drainingChannel = nullptr;

private:
    // Deletes the record, telling the group's owner when that left the group empty.
    void retire();

    List* list_ = nullptr;
    typename List::iterator position_;
};

template <typename A>
class DecisionList
{
public:
    explicit DecisionList(RemapDecisionGroup::Impl* group) : group(group) {}
    ~DecisionList()
    {
        deleteAll(draining);
        deleteAll(live);
    }

    bool empty() const { return live.empty() && draining.empty(); }

    // Records added by callbacks during the revocation are revoked too.
    void revokeLive()
    {
        while (!live.empty())
            revoke(live.front());
    }

    // Tears the record's channel down; the record then waits for the channel to drain,
    // or goes.
    void revoke(Decision<A>* decision)
    {
        decision->unlink();
        Channel<A>* channel = decision->channel;
        channel->reference();
        channel->destroyAndNotifyAllObserversExcept(decision);
        decision->channel = nullptr;
        if (!decision->startDraining(channel))
            delete decision;
        channel->dereference();
    }

    template <typename Each>
    void forEach(Each each) const
    {
        for (const Decision<A>* decision : live)
            each(*decision);
        for (const Decision<A>* decision : draining)
            each(*decision);
    }

    RemapDecisionGroup::Impl* group;
    typename Decision<A>::List live;
    typename Decision<A>::List draining;

private:
    static void deleteAll(typename Decision<A>::List& list)
    {
        while (!list.empty())
            delete list.front();
    }
};

template <typename A>
bool Decision<A>::startDraining(Channel<A>* destroyed)
{
    if (!destroyed->isInFlight())
        return false;
    drainingChannel = destroyed;
    destroyed->addDestroyedAndEmptyObserver(this);
    appendTo(owner->draining);
    return true;
}

template <typename A>
void Decision<A>::retire()
{
    unlink();
    RemapDecisionGroup::Impl* group = owner->group;
    group->reference();
    group->callHookIfEmpty();
    delete this;
    group->dereference();
}

template <typename A>
void Decision<A>::notifyChannelDestroyed(Channel<A>* destroyed)
{
    unlink();
    channel = nullptr;
    if (!startDraining(destroyed))
        retire();
}

template <typename A>
void Decision<A>::notifyChannelDestroyedAndEmpty(Channel<A>*)
{
    drainingChannel = nullptr;
    retire();
}

RemapDecisionGroup::Impl::Impl(RemapDecisionGroup* owner)
    : owner(owner), reads_(new DecisionList<AccessRead>(this)), writes_(new DecisionList<AccessWrite>(this))
{
}

RemapDecisionGroup::Impl::~Impl()
{
    delete writes_;
    delete reads_;
}

template <>
DecisionList<AccessRead>& RemapDecisionGroup::Impl::decisions<AccessRead>()
{
    return *reads_;
}

template <>
DecisionList<AccessWrite>& RemapDecisionGroup::Impl::decisions<AccessWrite>()
{
    return *writes_;
}

bool RemapDecisionGroup::Impl::empty() const
{
    return pendingDecisions == 0 && reads_->empty() && writes_->empty();
}

void RemapDecisionGroup::Impl::callHookIfEmpty()
{
    if (owner && empty())
        owner->decisionGroupBecameEmpty();
}

bool RemapDecisionGroup::Impl::inFlight() const
{
    bool any = false;
    auto check = [&any](const auto& decision) {
        any = any || (decision.channel && decision.channel->isInFlight()) ||
              (decision.drainingChannel && decision.drainingChannel->isInFlight());
    };
    reads_->forEach(check);
    writes_->forEach(check);
    return any;
}

void RemapDecisionGroup::Impl::revokeLiveLists()
{
    reads_->revokeLive();
    writes_->revokeLive();
}

void RemapDecisionGroup::Impl::raiseResetCounts()
{
    auto raise = [](const auto& decision) {
        if (decision.channel)
            ++decision.channel->interconnectResetCount;
        if (decision.drainingChannel)
            ++decision.drainingChannel->interconnectResetCount;
    };
    reads_->forEach(raise);
    writes_->forEach(raise);
}

template <typename A>
bool RemapDecisionGroup::Impl::settle(Channel<A>* channel, const SequenceId& id)
{
    if (pendingDecisions > 0)
        --pendingDecisions;
    const bool stale = id.revokeGeneration != revokeGeneration;
    if (channel) {
        if (id.resetGeneration != resetGeneration)
            ++channel->interconnectResetCount;
        if (!stale && !channel->isTornDown()) {
            (new Decision<A>(&decisions<A>(), channel))->appendTo(decisions<A>().live);
            return false;
        }
        // A route settled under a revoked decision must not be kept.
        if (channel->isInFlight()) {
            auto* decision = new Decision<A>(&decisions<A>(), channel);
            decision->appendTo(decisions<A>().live);
            decisions<A>().revoke(decision);
        } else {
            channel->destroyAndNotifyAllObserversExcept(nullptr);
        }
    }
    callHookIfEmpty();
    return stale;
}

RemapDecisionGroup::RemapDecisionGroup() : impl_(new Impl(this)) {}

RemapDecisionGroup::~RemapDecisionGroup()
{
    revokeAll();
    impl_->owner = nullptr;
    impl_->dereference();
}

RemapDecisionGroup::SequenceId RemapDecisionGroup::registerDecisionPending()
{
    ++impl_->pendingDecisions;
    return SequenceId{impl_->resetGeneration, impl_->revokeGeneration};
}

bool RemapDecisionGroup::addPendingDecision(Channel<AccessRead>* channel, const SequenceId& id)
{
    Impl* impl = impl_;
    impl->reference();
    const bool stale = impl->settle(channel, id);
    impl->dereference();
    return stale;
}

bool RemapDecisionGroup::addPendingDecision(Channel<AccessWrite>* channel, const SequenceId& id)
{
    Impl* impl = impl_;
    impl->reference();
    const bool stale = impl->settle(channel, id);
    impl->dereference();
    return stale;
}

void RemapDecisionGroup::revokeAll()
{
    Impl* impl = impl_;
    impl->reference();
    impl->revokeLiveLists();
    ++impl->revokeGeneration;
    impl->dereference();
}

void RemapDecisionGroup::resetAll()
{
    Impl* impl = impl_;
    impl->reference();
    impl->raiseResetCounts();
    ++impl->resetGeneration;
    impl->revokeLiveLists();
    ++impl->revokeGeneration;
    impl->dereference();
}

bool RemapDecisionGroup::areTransactionsInFlight() const
{
    return impl_->inFlight();
}

bool RemapDecisionGroup::empty() const
{
    return impl_->empty();
}

}  // namespace pv
