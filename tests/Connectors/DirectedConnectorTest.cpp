/*
 * Checks which bindings a call on a directed connector reaches, in what order, and which invoker
 * it caches for later calls. Slave connectors import behaviour from the connectors they connect
 * to, while for masters it flows the other way. A table of wirings covers edges, bindings,
 * local-only connectors and teardown; separate tests cover default bindings, call IDs, copying,
 * dumps and cycles. Many of them make a call first and then change something, because the first
 * call caches an invoker that the change has to invalidate.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "ConnectorTestSupport.h"

using namespace connector_test;

namespace {

using Slave = fab::SlaveConnector<int(int)>;
using Master = fab::MasterConnector<int(int)>;

// Five slave connectors s0..s4 and one implementation for each, named after it.
struct World
{
    CallLog log;
    // Held by pointer so that a case can destroy a single connector in the middle of its wiring.
    std::unique_ptr<Slave> s[5];
    Implementation impl[5];

    World()
    {
        for (int i = 0; i < 5; ++i) {
            s[i] = std::make_unique<Slave>();
            s[i]->setName("s" + std::to_string(i));
            impl[i].name = "s" + std::to_string(i);
            impl[i].log = &log;
            // Results run from 10 to 14, so the value of a call shows whose binding ran last: 12
            // means s2.
            impl[i].result = 10 + i;
        }
    }
    // Binding twice adds a second entry, and the implementation then runs twice per call.
    void bind(int i) { s[i]->addBinding(impl[i].binding()); }
    void unbind(int i) { s[i]->removeBinding(impl[i].binding()); }
    // `from` becomes the importer and `to` its source. A failed ASSERT leaves only this helper;
    // the wiring that called it carries on.
    void link(int from, int to) { ASSERT_TRUE(s[from]->connectTo(s[to].get())); }
    int call(int i) { return (*s[i])(0); }
};

// `wire` prepares a fresh World, then the test makes one call on connector `caller` and compares
// the whole log with `expected`.
struct WiringCase
{
    const char* name;
    std::function<void(World&)> wire;
    int caller;
    CallLog expected;  // empty: the call reports undefined behaviour
};

// Where a wiring makes calls of its own, they fill the invoker caches before the change under
// test. Such cases end by clearing the log, so that only the final call is compared.
const WiringCase wiringCases[] = {
    {"one hop", [](World& w) { w.link(0, 1); w.bind(1); }, 0, {"s1"}},
    {"chain through a hierarchy", [](World& w) { w.link(0, 1); w.link(1, 2); w.bind(2); }, 0, {"s2"}},
    {"binding made after connecting", [](World& w) { w.link(0, 1); w.call(0); w.bind(1); w.log.clear(); }, 0, {"s1"}},
    {"unbinding at the far end", [](World& w) { w.link(0, 1); w.link(1, 2); w.bind(2); w.call(0); w.unbind(2); w.log.clear(); },
     0, {}},
    {"own bindings first, then sources in edge order",
     [](World& w) { w.bind(0); w.link(0, 1); w.link(0, 2); w.bind(1); w.bind(2); }, 0, {"s0", "s1", "s2"}},
    {"depth first", [](World& w) { w.link(0, 1); w.link(1, 2); w.link(0, 3); w.bind(1); w.bind(2); w.bind(3); }, 0,
     {"s1", "s2", "s3"}},
    {"local only calls only its own", [](World& w) { w.s[0]->setLocalOnly(true); w.bind(0); w.link(0, 1); w.bind(1); }, 0,
     {"s0"}},
    {"local only in the middle of a chain",
     [](World& w) { w.link(0, 1); w.s[1]->setLocalOnly(true); w.bind(1); w.link(1, 2); w.bind(2); }, 0, {"s1"}},
    {"local only set after a call", [](World& w) { w.bind(0); w.link(0, 1); w.bind(1); w.call(0); w.s[0]->setLocalOnly(true); w.log.clear(); },
     0, {"s0"}},
    {"the slave end does not reach the master end", [](World& w) { w.link(0, 1); w.bind(0); }, 1, {}},
    {"disconnectFrom on the side that did not connect removes no edge",
     [](World& w) { w.link(0, 1); w.bind(1); EXPECT_TRUE(w.s[1]->disconnectFrom(w.s[0].get())); }, 0, {"s1"}},
    {"disconnectFrom on the connecting side", [](World& w) { w.link(0, 1); w.bind(1); w.call(0); w.s[0]->disconnectFrom(w.s[1].get()); w.log.clear(); },
     0, {}},
    {"disconnecting the importer itself", [](World& w) { w.link(0, 1); w.bind(1); w.call(0); w.s[0]->disconnect(); w.log.clear(); }, 0, {}},
    {"disconnecting the source", [](World& w) { w.link(0, 1); w.bind(1); w.call(0); w.s[1]->disconnect(); w.log.clear(); }, 0, {}},
    {"an edge made twice counts twice", [](World& w) { w.link(0, 1); w.link(0, 1); w.bind(1); }, 0, {"s1", "s1"}},
    {"disconnectFrom takes every edge to that connector and no other",
     [](World& w) { w.link(0, 1); w.link(0, 2); w.link(0, 1); w.bind(1); w.bind(2); w.call(0);
                    // The edges are s1, s2, s1. Both edges to s1 go, the earlier and the later
                    // one, and s2 remains.
                    w.s[0]->disconnectFrom(w.s[1].get()); w.log.clear(); }, 0, {"s2"}},
    {"a destroyed source leaves the importer's other sources in order",
     [](World& w) { w.link(0, 1); w.link(0, 2); w.link(0, 3); w.bind(1); w.bind(2); w.bind(3); w.call(0);
                    // The middle source is destroyed after s0 has cached a list of three, so the
                    // list has to be rebuilt without it.
                    w.s[2].reset(); w.log.clear(); }, 0, {"s1", "s3"}},
    {"a destroyed importer leaves its source's other importers",
     [](World& w) { w.link(0, 2); w.link(1, 2); w.bind(2); w.call(1); w.s[0].reset(); w.bind(2); w.log.clear(); }, 1,
     {"s2", "s2"}},
    {"removing a binding keeps the order of the others and an equal one",
     [](World& w) { for (int i : {0, 1, 2, 1})
                        w.s[0]->addBinding(w.impl[i].binding());
                    // The bindings are s0, s1, s2, s1. One removal takes the first s1 only, which
                    // leaves s0, s2, s1.
                    w.call(0); w.s[0]->removeBinding(w.impl[1].binding()); w.log.clear(); }, 0, {"s0", "s2", "s1"}},
    {"an edge removed leaves room for a new one",
     [](World& w) { w.link(0, 1); w.bind(1); w.call(0); w.s[0]->disconnectFrom(w.s[1].get()); w.link(0, 2); w.bind(2);
                    // The old edge must not come back with the new one: s1 is still bound but no
                    // longer connected.
                    w.log.clear(); }, 0, {"s2"}},
    {"edges made after all of several went",
     [](World& w) { w.link(0, 1); w.link(0, 2); w.bind(1); w.bind(2); w.call(0); w.s[0]->disconnect(); w.link(0, 3);
                    // The new edges count in the order they were made, so s3 now comes before s2,
                    // and s1 is gone.
                    w.link(0, 2); w.bind(3); w.log.clear(); }, 0, {"s3", "s2"}},
    {"a change at the far end reaches every importer",
     [](World& w) { w.link(0, 1); w.link(1, 2); w.bind(2); w.call(0); w.call(1); w.bind(2); w.log.clear(); }, 0, {"s2", "s2"}},
};

class Wiring : public testing::TestWithParam<WiringCase>
{
};

// Runs each wiring in a World of its own. An empty expectation means more than silence: the call
// must also report undefined behaviour. Any other case must leave the error stream empty.
TEST_P(Wiring, CallReachesTheExpectedBindings)
{
    World world;
    GetParam().wire(world);
    Output output = capture([&] { world.call(GetParam().caller); });
    EXPECT_EQ(world.log, GetParam().expected);
    if (GetParam().expected.empty()) {
        EXPECT_EQ(output.err, UndefinedReport);
        // The report goes to the error stream, the description of the connector to the output
        // stream. Searching backwards from position 0 can match only at the start, so this is a
        // prefix test.
        EXPECT_EQ(output.out.rfind("SlaveConnector:  s" + std::to_string(GetParam().caller) + "(", 0), 0u) << output.out;
    } else {
        EXPECT_EQ(output.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Directed, Wiring, testing::ValuesIn(wiringCases),
                         [](const testing::TestParamInfo<WiringCase>& info) {
                             // Spaces are not allowed in test names: "one hop" becomes "one_hop".
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Follows one importer from a single visible binding to two, and checks the result, the order and
// the kind of invoker at each stage.
TEST(DirectedConnector, OneBindingIsCalledDirectlyAndTwoInBindOrder)
{
    World world;
    world.link(0, 1);
    world.bind(1);
    // This first call builds the invoker; 11 is the result of s1's implementation.
    EXPECT_EQ(world.call(0), 11);
    // The cached delegate is the binding itself: no list walk on later calls.
    EXPECT_EQ(world.s[0]->getInvocableBehaviour().GetMemento(), world.impl[1].binding());
    EXPECT_FALSE(world.s[0]->usesCallID());
    world.log.clear();
    for (int i = 0; i < 3; ++i)
        world.call(0);
    EXPECT_EQ(world.log, (CallLog{"s1", "s1", "s1"}));

    // The change is made behind s1, yet s0's cached invoker has to give way too, since s0 sees
    // s2's bindings through s1.
    world.link(1, 2);
    world.bind(2);
    world.log.clear();
    // Both bindings run and the last one supplies the result: 12 from s2 instead of 11 from s1.
    EXPECT_EQ(world.call(0), 12);
    EXPECT_EQ(world.log, (CallLog{"s1", "s2"}));
    // With two bindings the invoker no longer points at an implementation but at s0's own list
    // walk.
    EXPECT_EQ(world.s[0]->getInvocableBehaviour(),
              Slave::Delegate(world.s[0].get(), &Slave::invokeActiveBehaviourList));
}

// For masters the connecting side is the source: top connects to middle and middle to bottom, so a
// call on bottom finds the binding made on top.
TEST(DirectedConnector, MasterBehaviourFlowsAgainstTheConnection)
{
    CallLog log;
    Implementation impl{"m0", &log, 5};
    Master top, middle, bottom;
    ASSERT_TRUE(top.connectTo(&middle));
    ASSERT_TRUE(middle.connectTo(&bottom));
    top.addBinding(impl.binding());
    EXPECT_EQ(bottom(1), 5);
    EXPECT_EQ(log, CallLog{"m0"});
    Master slaveSide;
    ASSERT_TRUE(bottom.connectTo(&slaveSide));
    // The same implementation is bound on the far side, so reaching it would log a further "m0".
    // Two calls on bottom must give exactly two entries.
    slaveSide.addBinding(impl.binding());
    bottom(1);
    EXPECT_EQ(log, (CallLog{"m0", "m0"})) << "a master end does not see what its slaves bind";
}

TEST(DirectedConnector, DirectionsAndSignaturesMustMatch)
{
    Slave slave;
    Master master;
    fab::SlaveConnector<void(int)> otherSignature;
    // It has the same signature and direction as `slave`, so only its class differs.
    fab::DirectedConnector<int(int)> plainSlave(fab::DirectedConnectorBase::Slave);
    EXPECT_FALSE(slave.connectTo(&master));
    EXPECT_FALSE(slave.canConnectTo(&master));
    EXPECT_FALSE(slave.connectTo(&otherSignature));
    EXPECT_FALSE(slave.connectTo(&plainSlave)) << "a plain directed connector is another final class";
    EXPECT_FALSE(slave.connectTo(nullptr));
    // A refused connection must not leave an edge behind.
    EXPECT_TRUE(slave.getConnectedTo().empty());
    EXPECT_NE(slave.getClassName(), master.getClassName());
}

TEST(DirectedConnector, DefaultBindingsAnswerOnlyWhileNothingIsActive)
{
    World world;
    Implementation fallback{"default", &world.log, 7};
    world.s[0]->addDefaultBinding(fallback.binding());
    // empty() takes default bindings into account, activeBehaviourEmpty() does not.
    EXPECT_FALSE(world.s[0]->empty());
    EXPECT_TRUE(world.s[0]->activeBehaviourEmpty());
    EXPECT_EQ(world.call(0), 7);
    world.link(0, 1);
    world.bind(1);
    EXPECT_EQ(world.call(0), 11);
    // The edge to s1 stays, but nothing is bound behind it any more, so the default answers again.
    world.unbind(1);
    EXPECT_EQ(world.call(0), 7);
    EXPECT_EQ(world.log, (CallLog{"default", "s1", "default"}));

    Implementation second{"second", &world.log, 8};
    world.s[0]->addDefaultBinding(second.binding());
    world.log.clear();
    // Several defaults all run in the order they were added, and the last one gives the result, 8.
    EXPECT_EQ(world.call(0), 8);
    EXPECT_EQ(world.log, (CallLog{"default", "second"}));
}

// Builds a connector from counts of plain, call-ID and default bindings and names the invoker that
// the first call selects.
TEST(DirectedConnector, InvokerFollowsTheVisibleBindings)
{
    struct Case
    {
        int plain, callID, defaults;
        const char* expectedState;
    };
    // One call-ID binding is enough to need the call-ID list, even on its own. A single plain
    // binding is called directly and hides the defaults, as {1, 0, 2} shows.
    const Case cases[] = {
        {0, 0, 0, "undefined"}, {1, 0, 0, "direct"},  {2, 0, 0, "list"},        {1, 1, 0, "call id list"},
        {0, 1, 0, "call id list"}, {0, 0, 1, "direct"}, {0, 0, 2, "default list"}, {1, 0, 2, "direct"},
    };
    for (const Case& c : cases) {
        CallLog log;
        Implementation impl{"impl", &log, 3};
        Slave connector;
        for (int i = 0; i < c.plain; ++i)
            connector.addBinding(impl.binding());
        for (int i = 0; i < c.callID; ++i)
            connector.addCallIDBinding(impl.callIDBinding());
        for (int i = 0; i < c.defaults; ++i)
            connector.addDefaultBinding(impl.binding());
        // Holds for each row, including the one without bindings: the invoker is chosen by the
        // first call, not when a binding is added.
        ASSERT_TRUE(isStale(connector));
        // The call is captured because the row without bindings prints an undefined behaviour
        // report.
        capture([&] { connector(0); });
        const Slave::Delegate& invoker = connector.getInvocableBehaviour();
        // The state is read off by comparing the invoker with a delegate to each of the
        // connector's own invoke methods. A memento equal to the binding means that nothing stands
        // between caller and implementation.
        std::string state = invoker == Slave::Delegate(&connector, &Slave::invokeUndefinedBehaviour)   ? "undefined"
                            : invoker == Slave::Delegate(&connector, &Slave::invokeActiveBehaviourList) ? "list"
                            : invoker == Slave::Delegate(&connector, &Slave::invokeDefaultBehaviourList)
                                ? "default list"
                            : invoker == Slave::Delegate(&connector, &Slave::invokeActiveBehaviourListWithCallID)
                                ? "call id list"
                            : invoker.GetMemento() == impl.binding() ? "direct"
                                                                      : "other";
        SCOPED_TRACE(std::to_string(c.plain) + " plain, " + std::to_string(c.callID) + " call id, " +
                     std::to_string(c.defaults) + " defaults");
        EXPECT_EQ(state, c.expectedState);
        EXPECT_EQ(connector.usesCallID(), std::string(c.expectedState) == "call id list");
        // Marking the connector stale twice must have the same effect as marking it once.
        connector.updateInvocableBehaviour();
        connector.updateInvocableBehaviour();
        EXPECT_TRUE(isStale(connector));
        // A stale connector answers true whatever its bindings are, so usesCallID() says something
        // about them only after a call has rebuilt the invoker.
        EXPECT_TRUE(connector.usesCallID());
    }
}

// The numbers start at 1 and rise by one with each call on the connector. In each call the call-ID
// binding logs before the plain one, and the plain one supplies the result if there is one.
TEST(DirectedConnector, CallIDsNumberEachCall)
{
    CallLog log;
    Implementation withID{"id", &log, 1};
    Implementation plain{"plain", &log, 2};
    Slave connector;
    connector.addCallIDBinding(withID.callIDBinding());
    EXPECT_EQ(connector(0), 1) << "call-ID bindings alone give the last call-ID result";
    connector.addBinding(plain.binding());
    EXPECT_EQ(connector(0), 2);
    EXPECT_EQ(connector(0), 2);
    EXPECT_EQ(log, (CallLog{"id#1", "id#2", "plain", "id#3", "plain"}));
    // The origin is compared as a ConnectorBase address. The inner cast matters because a base
    // subobject need not start where the whole object does.
    EXPECT_EQ(withID.lastID.origin, static_cast<const void*>(static_cast<fab::ConnectorBase*>(&connector)));

    // A nested call takes the next number; the outer call's remaining bindings still run.
    bool nested = false;
    plain.during = [&] {
        if (!nested) {
            // Set before the nested call, which runs this hook again.
            nested = true;
            connector(0);
        }
    };
    log.clear();
    connector(0);
    // The outer call is number 4. Its plain binding makes the nested call, which logs id#5 and
    // plain.
    EXPECT_EQ(log, (CallLog{"id#4", "plain", "id#5", "plain"}));
}

TEST(ConnectorCallID, PrintsOriginAndNumber)
{
    int origin = 0;
    std::ostringstream pointer, numbered, special;
    // The expected address text is produced by a stream as well, since the format of a printed
    // pointer depends on the platform.
    pointer << static_cast<const void*>(&origin);
    numbered << fab::ConnectorCallID{&origin, 12};
    special << fab::ConnectorCallID{&origin, fab::ConnectorCallID::Special};
    EXPECT_EQ(numbered.str(), pointer.str() + ":12");
    EXPECT_EQ(special.str(), pointer.str() + ":SPECIAL");
}

TEST(DirectedConnector, RebuildDropsACallIDNobodyConsumes)
{
    CallLog log;
    Implementation impl{"impl", &log, 1};
    Slave connector;
    connector.addCallIDBinding(impl.callIDBinding());
    connector(0);
    connector.removeCallIDBinding(impl.callIDBinding());
    connector.addBinding(impl.binding());
    // The connector went from one call-ID binding to one plain binding, so this call rebuilds an
    // invoker that has no use for a call ID.
    connector(0);
    const fab::ConnectorCallID current = connector.getCurrentCallID();
    // The current number has to sit directly below the next one, with the same origin, even though
    // the way of calling changed in between.
    EXPECT_EQ(current.sequence, connector.getNextCallID().sequence - 1);
    EXPECT_EQ(current.origin, connector.getNextCallID().origin);
}

TEST(DirectedConnector, MakeSameKindCopiesOnlyWhatItsClassSays)
{
    World world;
    // The original gets an edge, a binding and the local-only flag, so that anything wrongly
    // carried over would show up in the copy.
    world.link(0, 1);
    world.bind(0);
    world.s[0]->setLocalOnly(true);
    std::unique_ptr<fab::Connectable> copy(world.s[0]->makeSameKind());
    auto* slaveCopy = dynamic_cast<Slave*>(copy.get());
    ASSERT_NE(slaveCopy, nullptr);
    EXPECT_EQ(slaveCopy->getName(), "(unused connector)");
    EXPECT_EQ(slaveCopy->getParent(), nullptr);
    EXPECT_FALSE(slaveCopy->isLocalOnly());
    EXPECT_TRUE(slaveCopy->getConnectedTo().empty());
    EXPECT_TRUE(slaveCopy->getLocalBindings().isEmpty());
    EXPECT_TRUE(isStale(*slaveCopy));
    // Only a connector of the same class and signature may connect to s1, so this also proves the
    // type of the copy.
    EXPECT_TRUE(slaveCopy->connectTo(world.s[1].get()));

    // Unlike SlaveConnector, this class takes its direction as a constructor argument. Its copy
    // has to keep both the direction and the local-only flag.
    fab::DirectedConnector<int(int)> plain(fab::DirectedConnectorBase::Slave);
    plain.setLocalOnly(true);
    plain.bindAdaptor();
    std::unique_ptr<fab::Connectable> plainCopy(plain.makeSameKind());
    auto* directedCopy = plainCopy->asDirectedConnector();
    EXPECT_TRUE(directedCopy->isLocalOnly());
    EXPECT_EQ(directedCopy->getDirection(), fab::DirectedConnectorBase::Slave);
    EXPECT_TRUE(directedCopy->getLocalBindings().isEmpty()) << "the adaptor is not copied";
    Output output = capture([&] { (*dynamic_cast<fab::DirectedConnector<int(int)>*>(directedCopy))(0); });
    EXPECT_EQ(output.err, UndefinedReport);
}

TEST(DirectedConnector, DumpDescribesEdgesAndCounts)
{
    World world;
    world.link(0, 1);
    // s0 gets one outgoing edge to s1 and one incoming edge from s2, so both lists in the dump
    // have an entry.
    world.link(2, 0);
    world.bind(0);
    Output output = capture([&] { world.s[0]->dump(); });
    const std::string address = [&] {
        std::ostringstream text;
        // The dump prints the address of the Connectable base, so the pointer is converted to that
        // base before it is formatted.
        text << static_cast<const void*>(static_cast<fab::Connectable*>(world.s[0].get()));
        return text.str();
    }();
    // No call has been made yet, so the active list is still empty although one binding is
    // counted.
    EXPECT_EQ(output.out, "SlaveConnector:  s0(" + address + "), not local, connected to 1 slaves: \n    s1\n"
                          "  connected from 1 masters: \n    s2\n"
                          "Active behaviour list @0: 0 behaviours\n"
                          "1 normal precall bindings\n"
                          "0 call id precall bindings\n");
    Master master;
    output = capture([&] { master.dump(); });
    EXPECT_EQ(output.out.rfind("MasterConnector: (unused connector)(", 0), 0u);
    // Without edges the counts stand alone, with no colon and no list of names after them.
    EXPECT_NE(output.out.find("connected to 0 slaves\n  connected from 0 masters\n"), std::string::npos);
}

// A cycle must neither hang the rebuild nor make a binding run twice. It is reported as an error
// and the call still succeeds.
TEST(DirectedConnector, CycleOfSourcesIsReportedAndCut)
{
    World world;
    world.link(0, 1);
    world.link(1, 2);
    world.link(2, 0);
    world.bind(1);
    Output output = capture([&] { EXPECT_EQ(world.call(0), 11); });
    // The cycle is s0, s1, s2 and back to s0. s1 is met once before it is cut, so its binding runs
    // once.
    EXPECT_EQ(world.log, CallLog{"s1"});
    EXPECT_NE(output.err.find("*** ERROR: the connections of 's0' lead back to it"), std::string::npos) << output.err;

    World self;
    // The shortest cycle: s0 is its own source, and its binding must still be called just once.
    self.link(0, 0);
    self.bind(0);
    output = capture([&] { EXPECT_EQ(self.call(0), 10); });
    EXPECT_EQ(self.log, CallLog{"s0"});
    EXPECT_NE(output.err.find("lead back to it"), std::string::npos);
}

}  // namespace
