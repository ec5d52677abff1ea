#pragma once

// The typed invoker of a behaviour R(Args...): the one delegate through which every
// call on a connector goes. A change of the bindings the connector sees only marks the
// delegate stale; the first call after the change picks the cheapest delegate for the
// bindings then visible (with exactly one, that binding itself) and makes the call.

#include <cstdint>
#include <utility>
#include <vector>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Components/ConnectorBase/ConnectorBase.h"
#include "Framework/Connectors/FastDelegate.h"
#include "Framework/Connectors/VectoredDelegate.h"

namespace fab {

namespace detail {

// The result of the last binding called; value-initialised until one is called.
template <class R>
class LastResult
{
public:
    template <class Call>
    void set(Call&& call)
    {
        value = call();
    }
    R take() { return std::move(value); }

private:
    R value{};
};

template <>
class LastResult<void>
{
public:
    template <class Call>
    void set(Call&& call)
    {
        call();
    }
    void take() {}
};

}  // namespace detail

template <class Signature>
class ConcreteConnectorBase;

template <class R, class... Args>
class ConcreteConnectorBase<R(Args...)> : public virtual ConnectorBase
{
public:
    using Delegate = fastdelegate::FastDelegate<R(Args...)>;
    using CallIDDelegate = fastdelegate::FastDelegate<R(ConnectorCallID, Args...)>;

    ConcreteConnectorBase() : invocableBehaviour(this, &ConcreteConnectorBase::invokeRebuildBehaviour) {}
    ~ConcreteConnectorBase() override;

    // Calling the behaviour: one call of the cached delegate.
    R operator()(Args... args) const { return invocableBehaviour(std::forward<Args>(args)...); }

    void updateInvocableBehaviour() override
    {
        activeBehaviourList = nullptr;
        invocableBehaviour.bind(this, &ConcreteConnectorBase::invokeRebuildBehaviour);
        invocableUsesCallID = true;
    }

    virtual void rebuildInvocableBehaviour()
    {
        ActiveBindingList* list = getActiveBehaviourList();
        activeBehaviourList = list;
        invocableUsesCallID = false;
        if (!list->callIDBindings.empty()) {
            invocableBehaviour.bind(this, &ConcreteConnectorBase::invokeActiveBehaviourListWithCallID);
            invocableUsesCallID = true;
            return;
        }
        if (!list->bindings.empty())
            choose(list->bindings, &ConcreteConnectorBase::invokeActiveBehaviourList);
        else if (!defaultBindings.empty())
            choose(defaultBindings, &ConcreteConnectorBase::invokeDefaultBehaviourList);
        else
            invocableBehaviour.bind(this, &ConcreteConnectorBase::invokeUndefinedBehaviour);
        // Drops a call ID an adaptor preset for an invoker that would not consume it.
        if (CallIDs* ids = this->numberedCallIDs())
            ids->current = ConnectorCallID{ids->next.origin, ids->next.sequence - 1};
    }

    R invokeRebuildBehaviour(Args... args)
    {
        rebuildInvocableBehaviour();
        return invocableBehaviour(std::forward<Args>(args)...);
    }

    R invokeActiveBehaviourList(Args... args)
    {
        ListWalk walk(*this, activeBehaviourList);
        detail::LastResult<R> result;
        const BindingList& list = *activeBehaviourList;
        callEach<Args...>(walk, result, list.bindings, false, args...);
        return result.take();
    }

    R invokeActiveBehaviourListWithCallID(Args... args)
    {
        CallIDs& ids = this->callIDsInUse();
        ConnectorCallID id = ids.current;
        ids.current = ids.next;
        ++ids.next.sequence;
        ListWalk walk(*this, activeBehaviourList);
        detail::LastResult<R> result;
        const BindingList& list = *activeBehaviourList;
        callEach<ConnectorCallID, Args...>(walk, result, list.callIDBindings, true, id, args...);
        if (walk.connectorAlive())
            callEach<Args...>(walk, result, list.bindings, false, args...);
        return result.take();
    }

    R invokeDefaultBehaviourList(Args... args)
    {
        ListWalk walk(*this, nullptr);
        detail::LastResult<R> result;
        // Indexed afresh each time: a binding may add or remove defaults meanwhile.
        for (size_t i = 0; walk.connectorAlive() && i < defaultBindings.size(); ++i) {
            const Memento entry = defaultBindings[i];
            result.set([&] { return entry.call<R, Args...>(args...); });
        }
        return result.take();
    }

    R invokeUndefinedBehaviour(Args...)
    {
        fab::writeMessage(STDERR_FILENO, "*** Call to undefined behaviour:\n");
        dump();
        return R();
    }

    // Binds `member` of `object` for the port-array element `index`.
    template <class X, class Y>
    void bind_vector_behaviour(uint32_t index, Y* object, R (X::*member)(uint32_t, Args...))
    {
        addIndexedBinding(new VectoredDelegate<R(Args...)>(index, object, member));
    }

    // Reads and may preset the current call ID only while this is true.
    bool usesCallID() const { return invocableUsesCallID; }
    const Delegate& getInvocableBehaviour() const { return invocableBehaviour; }

protected:
    // Forwards a call along the call list of `node`: each connector the list names is
    // called through its own cached delegate, after its call ID has been set to
    // (`stampOrigin`, special) when it is about to hand one out.
    R forwardAlongCallList(Interceptor::InterceptorNode& node, const void* stampOrigin, ConnectorCallID id,
                           Args... args)
    {
        detail::LastResult<R> result;
        std::shared_ptr<Interceptor::CallList> list = node.getCallList();
        if (!list)
            return result.take();
        Interceptor::CallListCursor cursor{list, node.getCookie(), &node, id, 0};
        while (InvokeBase* entry = cursor.list->next(cursor)) {
            ConcreteConnectorBase* target = entry->getTypedInvoker<ConcreteConnectorBase>();
            if (!target) {
                fab::writeMessage(STDERR_FILENO,
                                  "*** ERROR: an interceptor's call list names a connector of another "
                                  "behaviour signature; it is not called.\n");
                continue;
            }
            if (target->invocableUsesCallID)
                target->callIDsInUse().current = ConnectorCallID{stampOrigin, ConnectorCallID::Special};
            result.set([&] { return target->invocableBehaviour(args...); });
        }
        return result.take();
    }

private:
    template <class Invoker>
    void choose(const MementoList& bindings, Invoker list)
    {
        if (bindings.size() == 1)
            invocableBehaviour.SetMemento(bindings.front());
        else
            invocableBehaviour.bind(this, list);
    }

    // Calls each entry as R(CallArgs...), skipping those a change made unreachable.
    template <class... CallArgs>
    void callEach(const ListWalk& walk, detail::LastResult<R>& result, const MementoList& entries,
                  bool withCallID, CallArgs&... args)
    {
        for (const Memento& entry : entries) {
            if (!walk.mayCall(entry, withCallID)) {
                if (!walk.connectorAlive())
                    return;
                continue;
            }
            result.set([&] { return entry.call<R, CallArgs...>(args...); });
        }
    }

    Delegate invocableBehaviour;
    bool invocableUsesCallID = true;
};

// Out of the class, so that the catalogued instances compile it once with the rest.
template <class R, class... Args>
ConcreteConnectorBase<R(Args...)>::~ConcreteConnectorBase() = default;

template <class R>
using ConcreteConnectorBase0 = ConcreteConnectorBase<R()>;
template <class A1, class R>
using ConcreteConnectorBase1 = ConcreteConnectorBase<R(A1)>;
template <class A1, class A2, class R>
using ConcreteConnectorBase2 = ConcreteConnectorBase<R(A1, A2)>;
template <class A1, class A2, class A3, class R>
using ConcreteConnectorBase3 = ConcreteConnectorBase<R(A1, A2, A3)>;
template <class A1, class A2, class A3, class A4, class R>
using ConcreteConnectorBase4 = ConcreteConnectorBase<R(A1, A2, A3, A4)>;
template <class A1, class A2, class A3, class A4, class A5, class R>
using ConcreteConnectorBase5 = ConcreteConnectorBase<R(A1, A2, A3, A4, A5)>;

}  // namespace fab
