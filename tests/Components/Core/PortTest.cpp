/*
 * Checks fab::Port, a set of named connectors that connects to another port by pairing the
 * connectors of the same name. The helper ports register one or two connectors in their
 * constructors; the tests then connect whole ports and look at the single connectors, so the
 * result for a port is read from the state of its parts. An edge between slave connectors is seen
 * from its source side alone, while an edge between peers is seen from both, and several
 * expectations rest on that difference. The remaining cases cover the syntax of protocol IDs, the
 * dump, the clone and the end of the process on an incompatible pair.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include <unistd.h>

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Connectors/PeerConnectors.h"
#include "support/ExitInTime.h"

namespace {

struct Counter
{
    int calls = 0;
    int count(int value)
    {
        ++calls;
        return value + 1;
    }
    // The delegate keeps a pointer to this object, so the Counter must outlive each call made
    // through a connector it is bound to.
    fab::ConnectorBase::Memento binding() { return fastdelegate::MakeDelegate(this, &Counter::count).GetMemento(); }
};

// A port of behaviours "a" and "b"; `withB` false leaves "b" out.
struct TwoBehaviourPort : fab::Port
{
    fab::SlaveConnector<int(int)> a;
    fab::SlaveConnector<int(int)> b;

    explicit TwoBehaviourPort(bool withB = true)
    {
        // The port is handed the address of its own member, which is why find() can be compared
        // with that address and the connector names this port as its parent.
        addConnector("a", &a);
        if (withB)
            addConnector("b", &b);
    }
};

TEST(Port, ConnectorsPairByName)
{
    TwoBehaviourPort master, slave;
    Counter implementation;
    // Only the slave side gets an implementation. The call on master.a below has to travel over
    // the edge to reach it, and gives 1 + 1 = 2.
    slave.a.addBinding(implementation.binding());
    ASSERT_TRUE(master >> slave);
    EXPECT_EQ(master.a(1), 2);
    EXPECT_EQ(master.b.getConnectedTo().size(), 1u);
    EXPECT_EQ(master.a.getName(), "a");
    EXPECT_EQ(master.a.getParent(), &master);
    EXPECT_EQ(master.find("b")->second, &master.b);
    EXPECT_EQ(master.find("c"), master.end());

    EXPECT_TRUE(master.disconnectFrom(slave));
    EXPECT_TRUE(master.a.getConnectedTo().empty());
    EXPECT_TRUE(master.b.getConnectedTo().empty());
}

TEST(Port, UnmatchedBehavioursStayUnconnected)
{
    TwoBehaviourPort full, onlyA(false);
    fab::Port empty;
    // Succeeds although onlyA has no partner for "b": the names found on both sides are paired and
    // the rest are passed over.
    EXPECT_TRUE(full.connectTo(onlyA, fab::EdgeLabelPtr()));
    EXPECT_EQ(full.a.getConnectedTo().size(), 1u);
    EXPECT_TRUE(full.b.getConnectedTo().empty());

    struct Check
    {
        const fab::Port& from;
        const fab::Connectable* to;
        bool expected;
    };
    fab::SlaveConnector<int(int)> notAPort;
    // canConnectTo asks more than connectTo: each name of the source must exist in the target. So
    // full to onlyA is refused here although connecting them worked above, while onlyA to full is
    // accepted. The empty port asks for nothing and fits full, but a target that is no port, or
    // null, is refused.
    const Check checks[] = {
        {full, &onlyA, false}, {onlyA, &full, true}, {empty, &full, true},
        {full, &empty, false}, {empty, &notAPort, false}, {full, nullptr, false},
    };
    for (const Check& check : checks)
        EXPECT_EQ(check.from.canConnectTo(check.to), check.expected);
    EXPECT_TRUE(empty.connectTo(&full));
    EXPECT_FALSE(full.connectTo(&notAPort));
    EXPECT_FALSE(full.disconnectFrom(&notAPort));
}

// A port whose one behaviour "a" is a peer behaviour.
struct PeerPort : fab::Port
{
    fab::PeerConnector<int(int)> a;
    PeerPort() { addConnector("a", &a); }
};

TEST(Port, IsConnectedToOnlyWhereEverySharedBehaviourHasItsEdge)
{
    TwoBehaviourPort master, slave, stranger, onlyA(false);
    fab::Port empty;
    master >> slave;
    master >> onlyA;
    PeerPort left, right, alone;
    left >> right;
    struct Case
    {
        const char* what;
        const fab::Port& from;
        const fab::Port& to;
        bool connected;
    };
    // Two ports count as connected when they share at least one name and each shared name has its
    // edge. Master and onlyA share just "a", so the missing "b" does no harm; master and empty
    // share nothing, and that is no connection either.
    const Case cases[] = {
        {"directed, from the side it was made", master, slave, true},
        {"directed, the other way round", slave, master, false},
        {"never connected", master, stranger, false},
        {"only the shared behaviour", master, onlyA, true},
        {"no behaviour shared", master, empty, false},
        {"peers, either way", left, right, true},
        {"peers, the other way", right, left, true},
        {"peer never connected", left, alone, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from.isConnectedTo(c.to), c.connected) << c.what;

    // One behaviour without its edge is no connection.
    master.b.disconnectFrom(&slave.b);
    // The edge between the two "a" connectors is still in place, so the missing "b" edge alone
    // changes the answer.
    EXPECT_FALSE(master.isConnectedTo(slave));
    master.disconnectFrom(onlyA);
    left.disconnectFrom(right);
    EXPECT_FALSE(master.isConnectedTo(onlyA));
    EXPECT_FALSE(left.isConnectedTo(right));
}

TEST(Port, ProtocolIDMustBeAScopedIdentifierDotIdentifier)
{
    struct Case
    {
        const char* id;
        bool accepted;
    };
    // Accepted are identifiers joined by "::", then exactly one dot, then one identifier.
    // "a::b::c._x1" passes since an identifier may begin with an underscore; "a.b.c" has a second
    // dot, "1a.b" begins with a digit and "a:b.c" has a single colon.
    const Case cases[] = {
        {"VANTOR::Builtin.ControlProtocol", true}, {"fab.Signal", true}, {"a::b::c._x1", true},
        {"NoDot", false},                          {"VANTOR::.Signal", false}, {"VANTOR::fab.", false},
        {"a.b.c", false},                          {"1a.b", false},            {"a:b.c", false},
        {".x", false},                             {"", false},                {"a::b.c d", false},
    };
    for (const Case& c : cases) {
        fab::Port port;
        // A valid ID is set first, so that a refused one can be seen to leave the old value in
        // place.
        port.setProtocolID(std::string("previous.id"));
        EXPECT_EQ(port.setProtocolID(std::string(c.id)), c.accepted) << c.id;
        EXPECT_EQ(port.getProtocolID(), c.accepted ? c.id : "previous.id") << c.id;
    }
    std::ostringstream text;
    text << fab::ProtocolID("x.y") << " " << fab::ProtocolID("");
    EXPECT_EQ(text.str(), "Protocol[x.y] UnknownProtocol");
}

TEST(Port, DumpListsConnectorsAndTheProtocol)
{
    TwoBehaviourPort port(false);
    port.setName("irq");
    testing::internal::CaptureStdout();
    port.dump();
    std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the dump.
    EXPECT_EQ(out.rfind("<<< Port: irq\nSlaveConnector:  irq.a(", 0), 0u) << out;
    EXPECT_EQ(out.find("ProtocolID"), std::string::npos);
    EXPECT_NE(out.find("\n>>> Port: irq\n"), std::string::npos);

    port.setProtocolID("VANTOR::fab.Signal");
    testing::internal::CaptureStdout();
    port.dump();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ProtocolID : Protocol[VANTOR::fab.Signal]\n>>> Port: irq\n"), std::string::npos);
}

TEST(Port, CloneHasTheNamesAndIDButNothingElse)
{
    TwoBehaviourPort original, other;
    original.setName("published");
    original.setProtocolID("VANTOR::test.Two");
    Counter implementation;
    original.a.addBinding(implementation.binding());
    original >> other;
    std::unique_ptr<fab::Connectable> clone(original.makeSameKind());
    fab::Port& port = *clone->asPort();
    // The port's own name is not carried over, unlike its protocol ID and the names of its
    // behaviours.
    EXPECT_EQ(port.getName(), "(unpublished port)");
    EXPECT_EQ(port.getParent(), nullptr);
    EXPECT_EQ(port.getProtocolID(), "VANTOR::test.Two");
    ASSERT_EQ(std::distance(port.begin(), port.end()), 2);
    for (const fab::Port::Entry& entry : port) {
        // The clone is known here only as a fab::Port, so the cast checks that each name got a
        // connector of the original's type. The assertion after it guards the uses of the pointer.
        auto* connector = dynamic_cast<fab::SlaveConnector<int(int)>*>(entry.second);
        ASSERT_NE(connector, nullptr);
        EXPECT_EQ(connector->getParent(), &port);
        // original.a has a binding and an edge by now, so finding neither here shows that they
        // were not copied.
        EXPECT_TRUE(connector->getLocalBindings().isEmpty());
        EXPECT_TRUE(connector->getConnectedTo().empty());
    }
    EXPECT_EQ(port.begin()->first, "a");
}

TEST(PortDeathTest, IncompatibleBehaviourIsReportedAndEndsTheProcess)
{
    // Pairing a slave "a" with a peer "a" cannot work.
    TwoBehaviourPort slavePort;
    // Both ports have a behaviour "a" with the same signature; the kind of connector is the one
    // thing that does not match.
    PeerPort peerPort;
    slavePort.setName("left");
    peerPort.setName("right");
    // The report goes to the output stream; the child sends it to the checked error stream.
    EXPECT_EXIT_IN_TIME(
        {
            dup2(2, 1);
            slavePort >> peerPort;
        },
        testing::ExitedWithCode(1),
        "Connecting 'a' from left.a to right.a : FAILED\n\n"
        "\\*\\*\\* ERROR: incompatible 'a' behavior in port protocols.\n"
        "  Cannot connect the following two behaviors:\n"
        "    Source: \"left.a\" \\(.*SlaveConnector.*\\)\n"
        "    Target: \"right.a\" \\(.*PeerConnector.*\\)\n\n"
        "----- detailed dumps of failing connectors -----\n"
        "SlaveConnector:  left.a.*PeerConnector: right.a.*"
        "----- end detailed dumps of failing connectors -----\n");
}

}  // namespace
