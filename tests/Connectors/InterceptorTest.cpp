#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "ConnectorTestSupport.h"
#include "support/ExitInTime.h"

using namespace connector_test;

namespace {

using Slave = fab::SlaveConnector<int(int)>;
using Peer = fab::PeerConnector<int(int)>;

class TestCallList : public fab::Interceptor::CallList
{
public:
    explicit TestCallList(std::vector<fab::InvokeBase*> targets) : targets(std::move(targets)) {}
    fab::InvokeBase* next(fab::Interceptor::CallListCursor& cursor) override
    {
        positions.push_back(cursor.position);
        return cursor.position < targets.size() ? targets[cursor.position++] : nullptr;
    }
    std::vector<fab::InvokeBase*> targets;
    std::vector<uint64_t> positions;
};

class TestInterceptor : public fab::Interceptor
{
public:
    using Interceptor::bindAdaptor;
    using Interceptor::unbindAdaptor;

    void attach(fab::InvokeBase& node, uint64_t id) { initInterceptorNode(node.getInterceptorNode(), id); }

    int installEdge(const EdgeLabelPtr& label, fab::Port*, fab::Port&) override
    {
        events.push_back(std::string("port edge") + (label ? " labelled" : ""));
        return answer;
    }
    int installEdge(const EdgeLabelPtr&, fab::PeerConnectorBase*, fab::PeerConnectorBase&, bool compatible) override
    {
        events.push_back(std::string("peer edge ") + (compatible ? "compatible" : "incompatible"));
        return answer;
    }
    int installEdge(const EdgeLabelPtr&, fab::DirectedConnectorBase*, fab::DirectedConnectorBase&, bool compatible) override
    {
        events.push_back(std::string("directed edge ") + (compatible ? "compatible" : "incompatible"));
        return answer;
    }
    void disconnect(fab::InvokeBase*) override { events.push_back("disconnect"); }
    bool uninstallEdge(fab::Port*, fab::Port&) override { return handleRemoval("port"); }
    bool uninstallEdge(fab::PeerConnectorBase*, fab::PeerConnectorBase&) override { return handleRemoval("peer"); }
    bool uninstallEdge(fab::DirectedConnectorBase*, fab::DirectedConnectorBase&) override { return handleRemoval("directed"); }
    void setDirectedConnectorSetLocalOnly(InterceptorNode*, bool flag) override
    {
        events.push_back(flag ? "local only" : "not local only");
    }
    void removeInterceptorNode(InterceptorNode* node) override
    {
        events.push_back(node->getOwner() == nullptr ? "node gone" : "node gone, owner kept");
    }
    CallListResult getCallList(InterceptorNode*) override
    {
        ++callListRequests;
        current = std::make_shared<TestCallList>(targets);
        CallListResult result;
        result.list = current;
        result.valid = intercepted;
        result.cookie = 77;
        return result;
    }

    int answer = 0;
    bool removalHandled = false;
    bool intercepted = true;
    std::vector<fab::InvokeBase*> targets;
    std::shared_ptr<TestCallList> current;
    int callListRequests = 0;
    std::vector<std::string> events;

private:
    bool handleRemoval(const char* kind)
    {
        events.push_back(std::string(kind) + " removal");
        return removalHandled;
    }
};

class TestLabel : public fab::Interceptor::EdgeLabel
{
public:
    explicit TestLabel(fab::Interceptor* interceptor) : EdgeLabel(interceptor, false) {}
    std::shared_ptr<const EdgeLabel> labelForPorts(fab::Port*, fab::Port*) const override
    {
        return std::make_shared<TestLabel>(getInterceptor());
    }
};

TEST(Interceptor, LabelIsUsedOnlyWhenNeitherEndHasOne)
{
    TestInterceptor byLabel, atTarget;
    auto label = std::make_shared<TestLabel>(&byLabel);
    Slave from, to;
    byLabel.answer = 2;
    EXPECT_TRUE(from.connectToVia(&to, label));
    EXPECT_TRUE(from.getConnectedTo().empty()) << "answer 2: the interceptor made the connection";
    EXPECT_EQ(byLabel.events, std::vector<std::string>{"directed edge compatible"});

    atTarget.answer = 0;
    atTarget.attach(to, 1);
    EXPECT_TRUE(from.connectToVia(&to, label));
    EXPECT_EQ(from.getConnectedTo().size(), 1u);
    EXPECT_EQ(atTarget.events.front(), "directed edge compatible");
    EXPECT_EQ(byLabel.events.size(), 1u);
}

TEST(Interceptor, ConnectorAnswersDecideTheEdge)
{
    struct Case
    {
        int answer;
        bool connected, edgeAdded;
    };
    const Case cases[] = {{0, true, true}, {1, false, false}, {2, true, false}, {3, false, false}};
    for (const Case& c : cases) {
        TestInterceptor interceptor;
        interceptor.answer = c.answer;
        Slave from, to;
        Peer left, right;
        interceptor.attach(from, 1);
        interceptor.attach(left, 2);
        EXPECT_EQ(from.connectTo(&to), c.connected) << c.answer;
        EXPECT_EQ(from.getConnectedTo().size(), c.edgeAdded ? 1u : 0u) << c.answer;
        EXPECT_EQ(left.connectTo(&right), c.connected) << c.answer;
        EXPECT_EQ(left.getPeers().size(), c.edgeAdded ? 1u : 0u) << c.answer;
    }
}

TEST(Interceptor, HandledRemovalLeavesTheEdges)
{
    TestInterceptor interceptor;
    Slave from, to;
    from.connectTo(&to);
    interceptor.attach(from, 1);
    interceptor.removalHandled = true;
    EXPECT_TRUE(from.disconnectFrom(&to));
    EXPECT_EQ(from.getConnectedTo().size(), 1u);
    interceptor.removalHandled = false;
    EXPECT_TRUE(from.disconnectFrom(&to));
    EXPECT_TRUE(from.getConnectedTo().empty());
    from.setLocalOnly(true);
    from.disconnect();
    EXPECT_EQ(interceptor.events,
              (std::vector<std::string>{"directed removal", "directed removal", "local only", "disconnect"}));
}

TEST(Interceptor, DestroyedNodeDetachesBeforeTellingTheInterceptor)
{
    TestInterceptor interceptor;
    {
        Slave connector;
        interceptor.attach(connector, 9);
        EXPECT_EQ(connector.getInterceptorNode().getId(), 9u);
    }
    EXPECT_EQ(interceptor.events.back(), "node gone");
}

struct PortWithA : fab::Port
{
    Slave a;
    PortWithA() { addConnector("a", &a); }
};

struct PortWithPeerA : fab::Port
{
    Peer a;
    PortWithPeerA() { addConnector("a", &a); }
};

TEST(Interceptor, PortAnswerOneStillPairsTheConnectors)
{
    TestInterceptor interceptor;
    PortWithA from, to;
    interceptor.attach(from, 1);
    interceptor.answer = 1;
    EXPECT_TRUE(from >> to);
    EXPECT_EQ(from.a.getConnectedTo().size(), 1u);
    interceptor.answer = 3;
    EXPECT_FALSE(from >> to);
    interceptor.answer = 2;
    EXPECT_TRUE(from >> to);
    EXPECT_EQ(from.a.getConnectedTo().size(), 1u);
    EXPECT_EQ(interceptor.events, (std::vector<std::string>{"port edge", "port edge", "port edge"}));
}

TEST(InterceptorDeathTest, ConnectorAnswerOneEndsAPortConnection)
{
    TestInterceptor interceptor;
    PortWithA from, to;
    interceptor.attach(from.a, 1);
    interceptor.answer = 1;
    EXPECT_EXIT_IN_TIME(
        {
            dup2(2, 1);  // the report goes to the output stream
            from >> to;
        },
        testing::ExitedWithCode(1), "Connecting 'a' from .* : FAILED\n");
}

// A connector X whose calls an interceptor reroutes to Y and Z.
struct Rerouted
{
    CallLog log;
    TestInterceptor interceptor;
    Slave x, y, z;
    Implementation onY{"y", &log, 1}, onZ{"z", &log, 2}, idOnZ{"z-id", &log, 3};

    Rerouted()
    {
        y.addBinding(onY.binding());
        z.addCallIDBinding(idOnZ.callIDBinding());
        z.addBinding(onZ.binding());
        interceptor.attach(x, 1);
        interceptor.targets = {&y, &z};
        TestInterceptor::bindAdaptor(x);
    }
};

TEST(Adaptor, ForwardsAlongTheCallListAndStampsCallIDs)
{
    Rerouted r;
    EXPECT_EQ(r.x(0), 2);
    EXPECT_EQ(r.log, (CallLog{"y", "z-id#-1", "z"}));
    EXPECT_EQ(r.idOnZ.lastID.origin, static_cast<const void*>(static_cast<fab::InvokeBase*>(&r.x)));
    EXPECT_EQ(r.interceptor.current->positions.front(), 0u);
    EXPECT_EQ(r.interceptor.callListRequests, 1);

    r.x(0);
    EXPECT_EQ(r.interceptor.callListRequests, 1) << "a valid list is not fetched again";
    r.interceptor.current->setValid(false);
    r.x(0);
    r.x(0);
    EXPECT_EQ(r.interceptor.callListRequests, 2);

    // After the stamped call, the target numbers its own calls on from where it was.
    r.log.clear();
    r.z(0);
    EXPECT_EQ(r.log.front(), "z-id#" + std::to_string(r.z.getCurrentCallID().sequence - 1));
}

TEST(Adaptor, NotInterceptedOrEmptyListCallsNothing)
{
    Rerouted r;
    r.interceptor.intercepted = false;
    EXPECT_EQ(r.x(0), 0);
    r.interceptor.intercepted = true;
    r.interceptor.targets.clear();
    r.interceptor.current->setValid(false);
    EXPECT_EQ(r.x(0), 0);
    EXPECT_TRUE(r.log.empty());
}

TEST(Adaptor, BoundTwiceRunsTwice)
{
    Rerouted r;
    TestInterceptor::bindAdaptor(r.x);
    r.x(0);
    EXPECT_EQ(r.log.size(), 6u);
    TestInterceptor::unbindAdaptor(r.x);
    r.log.clear();
    r.x(0);
    EXPECT_EQ(r.log.size(), 3u);
    TestInterceptor::unbindAdaptor(r.x);
    r.log.clear();
    Output output = capture([&] { r.x(0); });
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(output.err, UndefinedReport);
}

TEST(Adaptor, PeerAdaptorDoesNotForwardAForwardedCall)
{
    CallLog log;
    TestInterceptor interceptor;
    Peer entry, target, inner;
    Implementation onTarget("target", &log, 5);
    target.addBinding(onTarget.binding());
    interceptor.attach(entry, 1);
    interceptor.attach(target, 2);
    interceptor.targets = {&target};
    TestInterceptor::bindAdaptor(entry);
    TestInterceptor::bindAdaptor(target);  // reached with a forwarded ID: forwards nothing
    EXPECT_EQ(entry(0), 5);
    EXPECT_EQ(log, CallLog{"target"});
    EXPECT_EQ(interceptor.callListRequests, 1);
}

}  // namespace
