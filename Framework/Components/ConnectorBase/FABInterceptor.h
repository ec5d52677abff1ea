#pragma once

// The one extension point of the port model: an interceptor can watch, take over or
// refuse the making and removing of edges between ports and connectors, and reroute
// the calls of a connector along a list of other connectors. Every port and connector
// carries an interceptor node for it; the system itself contains no interceptor, so
// each hook takes its path for an unattached node.

#include <atomic>
#include <cstdint>
#include <memory>

#include "Framework/Components/ConnectorBase/ConnectorCallID.h"

namespace fab {

class Connectable;
class Port;
class PeerConnectorBase;
class DirectedConnectorBase;
class InvokeBase;

class Interceptor
{
public:
    class InterceptorNode;

    // Names the interceptor for a connection.
    class EdgeLabel
    {
    public:
        EdgeLabel(Interceptor* interceptor, bool splitEdge) : interceptor(interceptor), splitEdge(splitEdge) {}
        virtual ~EdgeLabel() {}
        Interceptor* getInterceptor() const { return interceptor; }
        bool isSplitEdge() const { return splitEdge; }
        // The label for the connector pairs of this pair of ports; may be empty.
        virtual std::shared_ptr<const EdgeLabel> labelForPorts(Port* from, Port* to) const = 0;

    private:
        Interceptor* interceptor;
        bool splitEdge;
    };

    struct CallListCursor;

    // The connectors a rerouted call reaches, in order. The interceptor clears the
    // valid flag, possibly from another thread, when its routing changes.
    class CallList
    {
    public:
        virtual ~CallList() {}
        // The invoke base of the next connector to call, or null after the last.
        virtual InvokeBase* next(CallListCursor& cursor) = 0;

        bool isValid() const { return valid.load(std::memory_order_acquire); }
        void setValid(bool flag) { valid.store(flag, std::memory_order_release); }

    private:
        std::atomic<bool> valid{true};
    };

    // The record of one walk over a call list.
    struct CallListCursor
    {
        std::shared_ptr<CallList> list;
        uint64_t cookie;
        InterceptorNode* node;
        ConnectorCallID callID;
        uint64_t position;
    };

    struct CallListResult
    {
        std::shared_ptr<CallList> list;
        bool valid = false;
        uint64_t cookie = 0;
    };

    using EdgeLabelPtr = std::shared_ptr<const EdgeLabel>;

    class InterceptorNode
    {
    public:
        explicit InterceptorNode(Connectable* owner) : owner(owner) {}
        InterceptorNode(const InterceptorNode&) = delete;
        InterceptorNode& operator=(const InterceptorNode&) = delete;
        ~InterceptorNode();

        void init(Interceptor* newInterceptor, uint64_t newId);

        // Answers of installEdge: 0 go on as usual, 1 go on for ports and fail for
        // connectors, 2 succeed without the usual work, 3 fail.
        int installEdge(const EdgeLabelPtr& label, Port& other);
        int installEdge(const EdgeLabelPtr& label, PeerConnectorBase& other, bool compatible);
        int installEdge(const EdgeLabelPtr& label, DirectedConnectorBase& other, bool compatible);
        // true when the interceptor handled the removal.
        bool uninstallEdge(Port& other);
        bool uninstallEdge(PeerConnectorBase& other);
        bool uninstallEdge(DirectedConnectorBase& other);
        void disconnect();
        void setDirectedConnectorSetLocalOnly(bool flag);

        // The node's call list, refreshed from the interceptor when missing or no
        // longer valid; empty while the node is not intercepted.
        std::shared_ptr<CallList> getCallList();

        uint64_t getId() const { return routing ? routing->id : 0; }
        uint64_t getCookie() const { return routing ? routing->cookie : 0; }
        Interceptor* getInterceptor() const { return routing ? routing->interceptor : nullptr; }
        Connectable* getOwner() const { return owner; }
        // The invoke base of the owning port or connector; null once the node is gone.
        InvokeBase* getInvokeIdentity() const;

    private:
        Interceptor* interceptorFor(const EdgeLabelPtr& label, const InterceptorNode& other) const;

        // What an interceptor gave the node; made by init, since the platform's tens of
        // thousands of ports and connectors are mostly never intercepted.
        struct Routing
        {
            Interceptor* interceptor = nullptr;
            uint64_t id = 0;
            uint64_t cookie = 0;
            bool callListValid = false;
            std::shared_ptr<CallList> callList;
        };

        Connectable* owner;
        std::unique_ptr<Routing> routing;
    };

    virtual ~Interceptor() {}

    virtual int installEdge(const EdgeLabelPtr& label, Port* from, Port& to) = 0;
    virtual int installEdge(const EdgeLabelPtr& label, PeerConnectorBase* from, PeerConnectorBase& to,
                            bool compatible) = 0;
    virtual int installEdge(const EdgeLabelPtr& label, DirectedConnectorBase* from, DirectedConnectorBase& to,
                            bool compatible) = 0;
    virtual void disconnect(InvokeBase* node) = 0;
    virtual bool uninstallEdge(Port* from, Port& to) = 0;
    virtual bool uninstallEdge(PeerConnectorBase* from, PeerConnectorBase& to) = 0;
    virtual bool uninstallEdge(DirectedConnectorBase* from, DirectedConnectorBase& to) = 0;
    virtual void setDirectedConnectorSetLocalOnly(InterceptorNode* node, bool flag) = 0;
    virtual void removeInterceptorNode(InterceptorNode* node) = 0;
    virtual CallListResult getCallList(InterceptorNode* node) = 0;

protected:
    void initInterceptorNode(InterceptorNode& node, uint64_t id) { node.init(this, id); }
    static void bindAdaptor(Connectable& connectable);
    static void unbindAdaptor(Connectable& connectable);
};

// Holds the interceptor node of a port or connector; through it an adaptor finds the
// typed invoker of each connector a call list names.
class InvokeBase
{
public:
    explicit InvokeBase(Connectable* owner) : interceptorNode(owner) {}
    InvokeBase(const InvokeBase&) = delete;
    InvokeBase& operator=(const InvokeBase&) = delete;

    Interceptor::InterceptorNode& getInterceptorNode() { return interceptorNode; }
    const Interceptor::InterceptorNode& getInterceptorNode() const { return interceptorNode; }

    // The owner as the typed invoker T, or null when it is none of that type (a port,
    // or a connector of another behaviour signature). Found from the owner rather than
    // recorded: only an interceptor's call list asks, and the platform has tens of
    // thousands of connectors.
    template <class T>
    T* getTypedInvoker() const
    {
        return dynamic_cast<T*>(interceptorNode.getOwner());
    }

private:
    Interceptor::InterceptorNode interceptorNode;
};

}  // namespace fab
