#include <gtest/gtest.h>

#include <memory>

#include "ConnectorTestSupport.h"

using namespace connector_test;

namespace {

using Peer = fab::PeerConnector<int(int)>;

// Four peer connectors p0..p3 with one implementation each, named after it.
struct PeerWorld
{
    CallLog log;
    std::unique_ptr<Peer> p[4];
    Implementation impl[4];

    PeerWorld()
    {
        for (int i = 0; i < 4; ++i) {
            p[i] = std::make_unique<Peer>();
            p[i]->setName("p" + std::to_string(i));
            impl[i] = Implementation("p" + std::to_string(i), &log, 10 + i);
        }
    }
    void bind(int i) { p[i]->addBinding(impl[i].binding()); }
    void link(int a, int b) { ASSERT_TRUE(p[a]->connectTo(p[b].get())); }
    CallLog call(int i)
    {
        log.clear();
        (*p[i])(0);
        return log;
    }
};

struct GroupCase
{
    const char* name;
    std::function<void(PeerWorld&)> setUp;
    int caller;
    CallLog expected;  // empty: undefined behaviour
};

const GroupCase groupCases[] = {
    {"lone connector", [](PeerWorld& w) { w.bind(0); }, 0, {"p0"}},
    {"two linked, the caller forms the group", [](PeerWorld& w) { w.link(0, 1); w.bind(0); w.bind(1); }, 0, {"p0", "p1"}},
    {"the second member uses the group the first formed",
     [](PeerWorld& w) { w.link(0, 1); w.bind(0); w.bind(1); w.call(0); }, 1, {"p0", "p1"}},
    {"after a change the member asked first leads",
     [](PeerWorld& w) { w.link(0, 1); w.bind(0); w.bind(1); w.call(0); w.bind(1); }, 1, {"p1", "p1", "p0"}},
    {"chain reaches the far end", [](PeerWorld& w) { w.link(0, 1); w.link(1, 2); w.bind(2); }, 0, {"p2"}},
    {"three in a chain, called from each end", [](PeerWorld& w) { w.link(0, 1); w.link(1, 2); for (int i = 0; i < 3; ++i) w.bind(i); },
     2, {"p2", "p1", "p0"}},
    {"depth first in link order", [](PeerWorld& w) { w.link(0, 1); w.link(1, 2); w.link(0, 3); for (int i = 0; i < 4; ++i) w.bind(i); },
     0, {"p0", "p1", "p2", "p3"}},
    {"unlinking splits the group", [](PeerWorld& w) { w.link(0, 1); w.link(1, 2); w.bind(0); w.bind(2); w.call(0); w.p[1]->disconnectFrom(w.p[2].get()); },
     2, {"p2"}},
    {"disconnect from all", [](PeerWorld& w) { w.link(0, 1); w.bind(0); w.bind(1); w.call(0); w.p[1]->disconnect(); }, 0, {"p0"}},
    {"a group without bindings", [](PeerWorld& w) { w.link(0, 1); }, 0, {}},
};

class PeerGroups : public testing::TestWithParam<GroupCase>
{
};

TEST_P(PeerGroups, CallReachesEveryMemberInGroupOrder)
{
    PeerWorld world;
    GetParam().setUp(world);
    CallLog log;
    Output output = capture([&] { log = world.call(GetParam().caller); });
    EXPECT_EQ(log, GetParam().expected);
    EXPECT_EQ(output.err, GetParam().expected.empty() ? UndefinedReport : "");
}

INSTANTIATE_TEST_SUITE_P(Peer, PeerGroups, testing::ValuesIn(groupCases),
                         [](const testing::TestParamInfo<GroupCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(PeerConnector, DefaultBindingsOfTheCallerAnswerAnEmptyGroup)
{
    PeerWorld world;
    world.link(0, 1);
    Implementation fallback("default", &world.log, 99);
    world.p[0]->addDefaultBinding(fallback.binding());
    Output silent = capture([&] { EXPECT_EQ((*world.p[0])(0), 99); });
    EXPECT_EQ(silent.out + silent.err, "") << "a default answers without a report";
    Output output = capture([&] { EXPECT_EQ((*world.p[1])(0), 0); });
    EXPECT_EQ(output.err, UndefinedReport);
    EXPECT_EQ(output.out.rfind("PeerConnector: p1(", 0), 0u);
    EXPECT_NE(output.out.find("  Peer Group @"), std::string::npos);
    EXPECT_NE(output.out.find("0 normal local bindings\n0 call id local bindings\n0 default bindings\n"),
              std::string::npos);
    world.bind(1);
    EXPECT_EQ((*world.p[0])(0), 11) << "an active binding anywhere in the group hides the defaults";
}

TEST(PeerConnector, OnlyPeersOfTheSameClassLink)
{
    Peer peer;
    fab::PeerConnector<void(int)> otherSignature;
    fab::MasterConnector<int(int)> master;
    fab::PeerConnector1<int, int> arityLayer;
    EXPECT_FALSE(peer.connectTo(&otherSignature));
    EXPECT_FALSE(peer.connectTo(&master));
    EXPECT_FALSE(peer.connectTo(&arityLayer));
    EXPECT_FALSE(peer.disconnectFrom(&master));
    EXPECT_TRUE(peer.getPeers().empty());
    EXPECT_TRUE(peer.canConnectTo(std::unique_ptr<fab::Connectable>(peer.makeSameKind()).get()));
}

TEST(PeerConnector, MakeSameKindGivesAnUnlinkedConnectorOfTheSameClass)
{
    PeerWorld world;
    world.link(0, 1);
    world.bind(0);
    std::unique_ptr<fab::Connectable> copy(world.p[0]->makeSameKind());
    auto* peerCopy = dynamic_cast<Peer*>(copy.get());
    ASSERT_NE(peerCopy, nullptr);
    EXPECT_EQ(peerCopy->getName(), "(unused connector)");
    EXPECT_TRUE(peerCopy->getPeers().empty());
    EXPECT_TRUE(peerCopy->getLocalBindings().isEmpty());
    EXPECT_TRUE(peerCopy->connectTo(world.p[0].get()));
    world.log.clear();
    (*peerCopy)(0);
    EXPECT_EQ(world.log, CallLog{"p0"});

    fab::PeerConnector1<int, int> arityLayer;
    std::unique_ptr<fab::Connectable> layerCopy(arityLayer.makeSameKind());
    EXPECT_EQ(layerCopy->getClassName(), arityLayer.getClassName());
}

}  // namespace
