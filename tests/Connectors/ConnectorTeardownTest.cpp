/*
 * Checks that destroying connectors, ports and components while others are still linked to them
 * leaves the survivors usable. Each test wires connectors to implementations that log their name,
 * destroys or unbinds something, then looks at the cached invoker, the log or the captured output.
 * The Teardown tests destroy between calls: dependents have to go stale and rebuild on their next
 * call. The WalkSafety tests make their change through an implementation's `during` hook, while
 * the call that reached it is still walking its list of bindings.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ConnectorTestSupport.h"
#include "Framework/Components/Core/FABComponent.h"

using namespace connector_test;

namespace {

using Slave = fab::SlaveConnector<int(int)>;
using Master = fab::MasterConnector<int(int)>;
using Peer = fab::PeerConnector<int(int)>;

// A port with one behaviour of each kind.
struct TestPort : fab::Port
{
    Slave read;
    Master notify;
    Peer irq;

    TestPort()
    {
        // Each name is registered with a pointer to the member itself, so a lookup by name yields
        // the same connector as the field.
        addConnector("read", &read);
        addConnector("notify", &notify);
        addConnector("irq", &irq);
    }
};

// A component that implements "read" and "irq" on its port and may run an action
// from inside its implementation.
class Device : public fab::NodeImplWithBase<fab::ComponentBase>
{
public:
    // The device's name doubles as its log entry, and its result is 1 for every device, so the log
    // and not the result tells devices apart.
    Device(const std::string& name, CallLog& log) : NodeImplWithBase(name), implementation(name, &log, 1)
    {
        port.setName("port");
        port.setParent(this);
        // Both connectors get the same implementation, so a log entry shows which device was
        // reached but not through which connector.
        port.read.addBinding(implementation.binding());
        port.irq.addBinding(implementation.binding());
    }
    std::string getClassName() const override { return "Device"; }
    // All four lookups ignore the name and index and answer with the single port.
    fab::Port& findPort(const std::string&) override { return port; }
    fab::Port& findPort(const std::string&, int) override { return port; }
    fab::Port* findPortOrNullptr(const std::string&) override { return &port; }
    fab::Port* findPortOrNullptr(const std::string&, int) override { return &port; }

    TestPort port;
    Implementation implementation;
};

TEST(Teardown, DestroyedComponentIsNoLongerReached)
{
    CallLog log;
    TestPort caller;
    auto device = std::make_unique<Device>("uart", log);
    ASSERT_TRUE(caller >> device->port);
    EXPECT_EQ(caller.read(0), 1);
    EXPECT_EQ(device->port.read.getHierarchicalName(), "uart.port.read");
    device.reset();
    // This has to be checked before the next call, because a call on a stale connector rebuilds
    // its invoker.
    EXPECT_TRUE(isStale(caller.read));
    // With the device gone, the call finds no binding, reports undefined behaviour and returns 0.
    Output output = capture([&] { EXPECT_EQ(caller.read(0), 0); });
    EXPECT_EQ(output.err, UndefinedReport);
    // The single entry comes from the first call; the one after the teardown added none.
    EXPECT_EQ(log, CallLog{"uart"});
}

// Three slave connectors in a chain c -> p -> s (s implements), plus a local-only
// connector l connected to s, and a master pair m -> t.
struct Chain
{
    // The log and the implementations are declared before the connectors, so they are destroyed
    // after them and the bindings never outlive their targets.
    CallLog log;
    Implementation impl{"s", &log, 7};
    Implementation masterImpl{"m", &log, 8};
    std::unique_ptr<Slave> c = std::make_unique<Slave>(), p = std::make_unique<Slave>(), s = std::make_unique<Slave>(),
                           l = std::make_unique<Slave>();
    std::unique_ptr<Master> m = std::make_unique<Master>(), t = std::make_unique<Master>();

    Chain()
    {
        c->connectTo(p.get());
        p->connectTo(s.get());
        // Being local-only, l answers with its own binding and does not depend on s, although an
        // edge to s exists.
        l->setLocalOnly(true);
        l->connectTo(s.get());
        s->addBinding(impl.binding());
        l->addBinding(impl.binding());
        m->connectTo(t.get());
        m->addBinding(masterImpl.binding());
        // A connector starts out stale. Calling each one here builds its invoker, so a stale
        // connector after the teardown can only be the work of the teardown.
        for (auto* connector : {c.get(), p.get(), s.get(), l.get()})
            (*connector)(0);
        (*t)(0);
        (*m)(0);
    }
};

// One teardown step and its expected effect. The name lists may only hold connectors that survive
// `destroy`, since the test dereferences each of them.
struct TeardownCase
{
    const char* name;
    std::function<void(Chain&)> destroy;
    std::vector<std::string> staleAfter;     // connectors marked stale
    std::vector<std::string> unchangedAfter;  // connectors whose invoker did not change
};

// Staleness travels from a source to whoever imports from it. In c -> p -> s the importer is the
// connecting side, so losing p affects c but not s. In m -> t it is the other way round: t imports
// from m, so losing m affects t, while losing t leaves m alone.
const TeardownCase teardownCases[] = {
    {"middle of a chain", [](Chain& w) { w.p.reset(); }, {"c"}, {"s", "l"}},
    {"far end of a chain", [](Chain& w) { w.s.reset(); }, {"c", "p"}, {"l"}},
    {"near end of a chain", [](Chain& w) { w.c.reset(); }, {}, {"p", "s", "l"}},
    {"master end", [](Chain& w) { w.m.reset(); }, {"t"}, {}},
    {"master's importer", [](Chain& w) { w.t.reset(); }, {}, {"m"}},
};

class Teardown : public testing::TestWithParam<TeardownCase>
{
};

TEST_P(Teardown, OnlyDependentConnectorsGoStale)
{
    Chain chain;
    // The map is built anew on each lookup, so it reads the current pointers; a connector
    // destroyed in the meantime appears as null.
    auto find = [&](const std::string& name) -> fab::ConcreteConnectorBase<int(int)>* {
        std::map<std::string, fab::ConcreteConnectorBase<int(int)>*> all = {
            {"c", chain.c.get()}, {"p", chain.p.get()}, {"s", chain.s.get()},
            {"l", chain.l.get()}, {"m", chain.m.get()}, {"t", chain.t.get()}};
        return all.at(name);
    };
    // The invokers are copied before the teardown, to be compared with those of the survivors
    // afterwards.
    std::map<std::string, fab::ConcreteConnectorBase<int(int)>::Delegate> before;
    for (const std::string& name : GetParam().unchangedAfter)
        before[name] = find(name)->getInvocableBehaviour();
    GetParam().destroy(chain);
    for (const std::string& name : GetParam().staleAfter)
        EXPECT_TRUE(isStale(*find(name))) << name;
    for (const std::string& name : GetParam().unchangedAfter)
        EXPECT_EQ(find(name)->getInvocableBehaviour(), before[name]) << name;
    // Only the "far end of a chain" case gets here: c is still linked to p, but nothing behind p
    // is bound any more.
    if (chain.c && !chain.s) {
        Output output = capture([&] { (*chain.c)(0); });
        EXPECT_EQ(output.err, UndefinedReport);
    }
}

INSTANTIATE_TEST_SUITE_P(Directed, Teardown, testing::ValuesIn(teardownCases),
                         [](const testing::TestParamInfo<TeardownCase>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "master's importer" becomes "master_s_importer". The cast is needed
                             // because isalnum is undefined for negative char values.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(Teardown, DestroyingAPeerSplitsItsGroup)
{
    CallLog log;
    Implementation impl[3] = {{"a", &log, 1}, {"b", &log, 2}, {"c", &log, 3}};
    Peer a, c;
    auto b = std::make_unique<Peer>();
    a.connectTo(b.get());
    b->connectTo(&c);
    a.addBinding(impl[0].binding());
    b->addBinding(impl[1].binding());
    c.addBinding(impl[2].binding());
    // Builds a's invoker over the whole group, so that a is not stale merely for never having been
    // called.
    a(0);
    b.reset();
    EXPECT_TRUE(isStale(a));
    EXPECT_TRUE(isStale(c));
    log.clear();
    a(0);
    c(0);
    // b was the only link between a and c, so each now reaches just its own binding. The extra
    // parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(log, (CallLog{"a", "c"}));
    EXPECT_TRUE(a.getPeers().empty());

    // With a direct link between a and c as well, they stay one group.
    auto bridge = std::make_unique<Peer>();
    // The three links form a triangle, so a and c stay connected when the bridge goes. The bridge
    // has no binding and adds no log entry.
    a.connectTo(bridge.get());
    bridge->connectTo(&c);
    a.connectTo(&c);
    a(0);
    bridge.reset();
    log.clear();
    a(0);
    EXPECT_EQ(log, (CallLog{"a", "c"}));
}

TEST(Teardown, PeerThatWasNeverCalledMarksItsPeersStale)
{
    CallLog log;
    Implementation impl("a", &log, 1);
    Peer a;
    a.addBinding(impl.binding());
    a(0);
    auto b = std::make_unique<Peer>();
    a.connectTo(b.get());
    // Connecting b made a's earlier invoker outdated; this call brings it up to date, which the
    // check below confirms. b itself is never called, yet its destruction must still mark a.
    a(0);
    EXPECT_FALSE(isStale(a));
    b.reset();
    EXPECT_TRUE(isStale(a));
}

TEST(Teardown, ClonedPortFreesItsConnectors)
{
    CallLog log;
    TestPort original;
    original.setProtocolID("VANTOR::test.Port");
    std::unique_ptr<fab::Connectable> clone(original.makeSameKind());
    fab::Port* port = clone->asPort();
    ASSERT_NE(port, nullptr);
    Device device("dev", log);
    // The clone is connected as a whole port; the call on its "read" further down shows that this
    // linked the connectors inside as well.
    ASSERT_TRUE(port->connectTo(device.port, fab::EdgeLabelPtr()));
    EXPECT_EQ(port->getName(), "(unpublished port)");
    EXPECT_EQ(port->getProtocolID(), "VANTOR::test.Port");
    // The cast succeeds only if the clone's connector has the same concrete type as the
    // original's.
    auto* read = dynamic_cast<Slave*>(port->find("read")->second);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ((*read)(0), 1);
    clone.reset();  // under the address sanitizer: each connector freed once, neighbours unlinked
    EXPECT_TRUE(device.port.irq.getPeers().empty());
}

// Changes made by a binding while the call that reached it walks a list.
TEST(WalkSafety, BindingThatDestroysAComponentLaterInTheList)
{
    CallLog log;
    auto first = std::make_unique<Device>("first", log);
    auto second = std::make_unique<Device>("second", log);
    TestPort caller;
    caller >> first->port;
    caller >> second->port;
    // The caller's list holds first and then second, so second disappears while its binding is
    // still waiting to be run.
    first->implementation.during = [&] { second.reset(); };
    EXPECT_EQ(caller.read(0), 1);
    EXPECT_EQ(log, CallLog{"first"}) << "the destroyed component's binding is skipped";
    log.clear();
    // The hook runs again here, but resetting the already empty pointer does nothing.
    caller.read(0);
    EXPECT_EQ(log, CallLog{"first"});
}

TEST(WalkSafety, PeerThatDestroysTheCallersComponent)
{
    CallLog log;
    auto caller = std::make_unique<Device>("caller", log);
    Device other("other", log);
    Device third("third", log);
    caller->port.irq.connectTo(&other.port.irq);
    other.port.irq.connectTo(&third.port.irq);
    other.implementation.during = [&] { caller.reset(); };
    // The group is caller, other, third. The second binding destroys the connector this call was
    // made on, so third is not reached.
    caller->port.irq(0);
    EXPECT_EQ(log, (CallLog{"caller", "other"})) << "the walk ends with the connector it ran on";
    log.clear();
    // The remaining link still works: other runs its own binding, then third's.
    other.port.irq(0);
    EXPECT_EQ(log, (CallLog{"other", "third"}));
}

TEST(WalkSafety, NestedRebuildDuringAWalk)
{
    CallLog log;
    Slave connector;
    Implementation a("a", &log, 1), b("b", &log, 2), added("added", &log, 3);
    connector.addBinding(a.binding());
    connector.addBinding(b.binding());
    bool once = false;
    a.during = [&] {
        if (once)
            return;
        // Set before the nested call, which runs this hook again and would otherwise recurse
        // without end.
        once = true;
        connector.addBinding(added.binding());
        connector(0);  // rebuilds the list the outer call is walking
    };
    EXPECT_EQ(connector(0), 2);
    // The outer call logs a, the nested one logs a, b and added, then the outer one resumes with
    // b. It does not pick up the new binding, so its result is b's 2 and not 3.
    EXPECT_EQ(log, (CallLog{"a", "a", "b", "added", "b"}));
}

TEST(WalkSafety, RemovingALaterBindingSkipsIt)
{
    CallLog log;
    Peer left, right;
    left.connectTo(&right);
    Implementation a("a", &log, 1), b("b", &log, 2);
    left.addBinding(a.binding());
    right.addBinding(b.binding());
    // b belongs to the other peer and is removed after the walk over a and b has begun. It must be
    // skipped, which leaves a's result of 1 as the result of the call.
    a.during = [&] { right.removeBinding(b.binding()); };
    EXPECT_EQ(left(0), 1);
    EXPECT_EQ(log, CallLog{"a"});
}

}  // namespace
