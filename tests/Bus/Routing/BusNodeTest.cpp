/*
 * Builds small buses from stub masters, decoders and slaves and checks the map that discovery
 * makes of them. A run request leads each master to probe its port; a component that receives a
 * probe sends it on through its outputs, if it has some, and then declares its node. Nodes, links
 * and blocked requests live in one singleton for the whole process, so the fixtures start
 * discovery afresh or lift the blocks, and a test that looks at the link list first notes its
 * size. Other tests send requests straight to the handlers, or build nodes and links by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/Bus/Routing/BusNode.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Bus/BusDiscoveryAfresh.h"

namespace {

using namespace pv;


// Records the requests it is given; takes warnings when asked to.
struct Recorder : BusNode::Handler
{
    std::vector<BusNode::Request> requests;
    std::vector<std::string> warnings;
    bool takeWarnings = false;

    bool handleBusNodeRequest(BusNode::Request request, const char* text) override
    {
        // Recorded before the decision, so a test can tell a request that was declined here from
        // one that never arrived.
        requests.push_back(request);
        if (request == BusNode::REQUEST_WARNING && takeWarnings) {
            warnings.push_back(text);
            // Returning true takes the report, which keeps it from later handlers and from
            // standard error.
            return true;
        }
        return false;
    }
};

// A bus master: probes downstream from its port when asked to discover.
struct Master : BusNode::Handler
{
    std::string name;
    MasterBusNode node;
    Bus port;
    std::vector<BusNode::Request> requests;

    // Inside the parentheses the name means the parameter, which hides the member, so it is the
    // argument that is moved.
    explicit Master(std::string name) : name(std::move(name)) {}
    bool handleBusNodeRequest(BusNode::Request request, const char*) override
    {
        requests.push_back(request);
        if (request != BusNode::REQUEST_DISCOVER)
            return false;
        // The returned link is not touched, so it keeps its default range, from 0 to the top of
        // the address space.
        node.discoverDownstream(port, nullptr);
        // With true, the last part of the name is left out of the full name: "cpu.master" is known
        // as "cpu". Names declared with false are kept whole.
        node.declare((name + ".master").c_str(), true);
        return true;
    }
};

// A component with a bus input that takes part in discovery.
template <typename Node>
struct Component
{
    std::string name;
    Node node;
    Bus input;
    int dataAccesses = 0;

    explicit Component(std::string name) : name(std::move(name))
    {
        // The binding stores this object's address, so a component must stay where it was built
        // and not be copied or moved.
        input.doReadAccess.addBinding(fastdelegate::MakeDelegate(this, &Component::doReadAccess).GetMemento());
    }
    virtual ~Component() = default;

    Tx_Result doReadAccess(DownstreamRequest<AccessRead>*)
    {
        // Probes arrive as ordinary reads, and the filter tells them apart. False means a data
        // read, which is counted; true means a probe, which goes on to the outputs and never adds
        // to the count.
        if (!node.discoveryFilter()) {
            ++dataAccesses;
            return Tx_Result::OK;
        }
        discoverOutputs();
        node.declare((name + ".pvbus_s").c_str(), true);
        return Tx_Result::OK;
    }
    // A component without outputs needs nothing here; a decoder overrides this to probe onwards
    // and a slave to fill in its size.
    virtual void discoverOutputs() {}
};

struct Slave : Component<SlaveBusNode>
{
    Slave(std::string name, uint64_t size) : Component(std::move(name)), size(size) {}
    // The node learns the size only when a probe arrives, so a slave that discovery never reaches
    // keeps the node's own default.
    void discoverOutputs() override { node.size = size; }
    uint64_t size;
};

struct Route
{
    // Copied into the link that discovery returns for the output with the same index.
    uint64_t base, end, remapBase;
};

struct Decoder : Component<DecoderBusNode>
{
    // The parameter is copied into the member, not moved, because the body below still reads the
    // parameter under the same name.
    Decoder(std::string name, std::vector<Route> routes) : Component(std::move(name)), routes(routes)
    {
        node.portCount = uint32_t(routes.size());
        for (size_t i = 0; i < routes.size(); ++i)
            outputs.push_back(std::make_unique<Bus>());
    }
    void discoverOutputs() override
    {
        for (size_t i = 0; i < routes.size(); ++i) {
            // The range is filled in after the probe has come back, so components further down
            // have handled it before this link has its addresses. A route that yields no link is
            // skipped.
            if (BusLink* link = node.discoverDownstream(*outputs[i], name.c_str())) {
                link->base = routes[i].base;
                link->end = routes[i].end;
                link->remapBase = routes[i].remapBase;
            }
        }
    }
    std::vector<Route> routes;
    // Held by pointer so that each Bus keeps its address while the vector grows; connections are
    // made to these objects.
    std::vector<std::unique_ptr<Bus>> outputs;
};

std::string briefInfo(const BusNode& node)
{
    std::ostringstream os;
    node.getBriefInfo(os);
    return os.str();
}

// The handlers see this request on each call, even when discovery has already run and is not
// started again.
void runDiscovery()
{
    BusNode::sendRequest(BusNode::REQUEST_RUN_DISCOVERY_ONCE, nullptr);
}

class BusDiscovery : public testing::Test
{
protected:
    // Without this, only the first test in the process would see discovery run at all.
    void SetUp() override { bus_test::discoverTheBusAfresh(); }
};

// Adds just a suite name; the fresh start comes from the base class.
class BusMap : public BusDiscovery
{
};

// What a case blocks stays blocked for the whole process: each case gives it back.
class BusRequests : public testing::Test
{
protected:
    void TearDown() override { BusMapSingleton::get().blockedRequests.clear(); }
};

TEST_F(BusDiscovery, RunsOnceForTwoMasters)
{
    Master first("cpu0"), second("cpu1");
    Slave ram("top.ram", 0x1000);
    first.port >> ram.input;
    second.port >> ram.input;
    runDiscovery();
    runDiscovery();  // the second master's reset
    using R = BusNode;
    // The first run accounts for the five requests up to REQUEST_MAP_READY. The second adds only
    // its own REQUEST_RUN_DISCOVERY_ONCE, which shows that no new discovery followed.
    const std::vector<BusNode::Request> expected = {R::REQUEST_RUN_DISCOVERY_ONCE, R::REQUEST_RUN_DISCOVERY,
                                                    R::REQUEST_DISCOVER, R::REQUEST_DISCOVERY_COMPLETE,
                                                    R::REQUEST_MAP_READY, R::REQUEST_RUN_DISCOVERY_ONCE};
    EXPECT_EQ(first.requests, expected);
    EXPECT_EQ(second.requests, expected);
    EXPECT_EQ(ram.dataAccesses, 0);
    EXPECT_STREQ(ram.node.getFullName(), "top.ram");
    EXPECT_STREQ(ram.node.getName(), "ram");
    // The slave has one link from each master, so the ranges are numbered. With a single link the
    // text is a plain "Range", as in the decoder test below.
    EXPECT_EQ(briefInfo(ram.node), "size = 0x0000000000001000"
                                   "\nLink-0: Range = [0x0000000000000000, 0xffffffffffffffff]"
                                   "\nLink-1: Range = [0x0000000000000000, 0xffffffffffffffff]");
}

TEST_F(BusDiscovery, DecoderRoutesBecomeLinksToTheSlaves)
{
    Master cpu("cpu");
    // The second route has a base, end and remap base that all differ, so fields that were mixed
    // up on the way to the link would show.
    Decoder decoder("top.bus", {{0x0, 0xFFFF, 0x0}, {0x10000, 0x20000, 0x100}});
    Slave rom("top.rom", 0x10000), ram("top.ram", 0x10000);
    cpu.port >> decoder.input;
    *decoder.outputs[0] >> rom.input;
    *decoder.outputs[1] >> ram.input;
    runDiscovery();

    EXPECT_STREQ(cpu.node.getFullName(), "cpu");
    ASSERT_EQ(cpu.node.getNumberOfDownstreamLinks(), 1u);
    EXPECT_EQ(cpu.node.getDownstreamNode(0), &decoder.node);
    EXPECT_EQ(cpu.node.getDownstreamLink(0)->end, ~uint64_t(0));
    ASSERT_EQ(decoder.node.getNumberOfDownstreamLinks(), 2u);
    EXPECT_EQ(decoder.node.getDownstreamNode(0), &rom.node);
    EXPECT_EQ(decoder.node.getDownstreamNode(1), &ram.node);
    EXPECT_EQ(decoder.node.getDownstreamLink(1)->remapBase, 0x100u);
    EXPECT_EQ(briefInfo(decoder.node), "ports = 2");
    // The size comes from the slave itself, but the range is the one the decoder wrote into the
    // link leading to it.
    EXPECT_EQ(briefInfo(ram.node), "size = 0x0000000000010000\nRange = [0x0000000000010000, 0x0000000000020000]");
    EXPECT_STREQ(decoder.node.getName(), "bus");
    EXPECT_EQ(BusNode::getNumberOfNodes(), 4u);
}

TEST_F(BusDiscovery, APortWithNothingConnectedGivesALinkToNothing)
{
    Master cpu("cpu");
    runDiscovery();
    // The port still gets a link, only with no node at its far end, so code that follows links has
    // to expect null. The master's node can still be asked about it after leaving the map's list.
    ASSERT_EQ(cpu.node.getNumberOfDownstreamLinks(), 1u);
    EXPECT_EQ(cpu.node.getDownstreamNode(0), nullptr);
    EXPECT_FALSE(cpu.node.getDownstreamLink(0)->snoopable);
    EXPECT_EQ(BusNode::getNumberOfNodes(), 0u);  // unconnected nodes are culled
}

TEST_F(BusDiscovery, TwoRoutesToOneSlaveKeepOneLinkInTheNodes)
{
    Master cpu("cpu");
    Decoder decoder("top.bus", {{0x0, 0xFFF, 0}, {0x1000, 0x1FFF, 0}});
    Slave ram("top.ram", 0x1000);
    cpu.port >> decoder.input;
    *decoder.outputs[0] >> ram.input;
    *decoder.outputs[1] >> ram.input;
    const size_t linksBefore = BusMapSingleton::get().links.size();  // the map keeps every link of the process
    runDiscovery();
    EXPECT_EQ(decoder.node.getNumberOfDownstreamLinks(), 1u);
    EXPECT_EQ(ram.node.getNumberOfUpstreamLinks(), 1u);
    // One link from the master to the decoder and one for each route make three, although the
    // decoder and the slave each keep a single link for both routes.
    EXPECT_EQ(BusMapSingleton::get().links.size() - linksBefore, 3u);
}

TEST_F(BusDiscovery, ALoopIsReportedOnceNearItsComponent)
{
    Master cpu("cpu");
    Decoder looping("top.xbar", {{0, 0xFFF, 0}, {0x1000, 0x1FFF, 0}});
    Recorder recorder;
    // With warnings taken here, the text can be compared and does not go to standard error.
    recorder.takeWarnings = true;
    cpu.port >> looping.input;
    *looping.outputs[0] >> looping.input;
    *looping.outputs[1] >> looping.input;
    runDiscovery();
    // Both outputs lead back to the input, yet the component is reported once.
    EXPECT_EQ(recorder.warnings, (std::vector<std::string>{"Bus loop detected near component 'top.xbar'\n"}));
    EXPECT_EQ(looping.node.getNumberOfDownstreamLinks(), 0u);  // links to itself are kept out
}

TEST_F(BusDiscovery, AProbeClaimedTwiceIsAnIllegalFanOut)
{
    Master cpu("soc.cpu");
    Slave first("top.ram0", 0x100), second("top.ram1", 0x100), third("top.ram2", 0x100);
    cpu.port >> first.input;
    cpu.port >> second.input;
    cpu.port >> third.input;
    third.node.declare("top.ram2", false);  // a named node is named in the warning
    Recorder recorder;
    recorder.takeWarnings = true;
    runDiscovery();
    // The slave connected first claims the probe and has declared itself by the time the others
    // see it, so it is named in both warnings. The second slave has no name yet, and its warning
    // leaves out the node part.
    EXPECT_EQ(recorder.warnings, (std::vector<std::string>{"BusDiscovery: Illegal bus fan out detected slave=ram0\n",
                                                           "BusDiscovery: Illegal bus fan out detected slave=ram0 "
                                                           "node=ram2\n"}));
    EXPECT_EQ(second.dataAccesses + third.dataAccesses, 0);  // still treated as probes
    EXPECT_EQ(cpu.node.getDownstreamNode(0), &first.node);
}

TEST_F(BusRequests, UnhandledReportsGoToStandardError)
{
    testing::internal::CaptureStderr();
    BusNode::sendRequest(BusNode::REQUEST_ERROR, nullptr);
    BusNode::sendRequest(BusNode::REQUEST_WARNING, "late\n");
    // A null text prints as the bare prefix, and no newline is added, so the second report
    // continues on the same line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: WARNING: late\n");
}

TEST_F(BusRequests, ABlockedExitBecomesAWarningUnlessWarningsAreBlockedToo)
{
    Recorder recorder;
    recorder.takeWarnings = true;
    BusNode::blockRequests(BusNode::REQUEST_EXIT_SIMULATION);
    // The blocked exit is not offered to the recorder; the warning sent in its place is.
    BusNode::sendRequest(BusNode::REQUEST_EXIT_SIMULATION, "stop");
    EXPECT_EQ(recorder.warnings, (std::vector<std::string>{"Simulation exit has been requested, but has been denied\n"}));
    BusNode::blockRequests(BusNode::REQUEST_WARNING);
    testing::internal::CaptureStderr();
    BusNode::sendRequest(BusNode::REQUEST_EXIT_SIMULATION, "stop");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The one request is the warning from the first attempt. Neither exit reached the recorder,
    // and the second attempt was silent because its warning was blocked as well.
    EXPECT_EQ(recorder.requests.size(), 1u);
}

TEST_F(BusRequests, TheFirstHandlerToTakeAReportEndsIt)
{
    Recorder first, second;
    first.takeWarnings = second.takeWarnings = true;
    BusNode::sendRequest(BusNode::REQUEST_WARNING, "once");
    EXPECT_EQ(first.warnings.size(), 1u);
    // The recorder built first is asked first, and once it takes the report the other is not
    // asked.
    EXPECT_TRUE(second.requests.empty());
    BusNode::sendRequest(BusNode::REQUEST_MAP_READY, nullptr);  // others go to every handler
    EXPECT_EQ(second.requests.size(), 1u);
}

TEST_F(BusMap, DuplicatedCachesKeepTheLinksOfTheFirst)
{
    BusMapSingleton& map = BusMapSingleton::get();
    CacheBusNode first, second;
    BusNode upstream, downstream;
    first.declare("cluster.l2", false);
    second.declare("cluster.l2", false);
    // Makes the chain upstream, second, downstream by hand. The first cache has no links of its
    // own, so those it has after the cull must have come from the second.
    for (auto ends : {std::make_pair<BusNode*, BusNode*>(&upstream, &second),
                      std::make_pair<BusNode*, BusNode*>(&second, &downstream)}) {
        BusLink* link = new BusLink;
        link->upstream = ends.first;
        link->downstream = ends.second;
        map.links.push_back(link);
    }
    // Two caches with the same full name count as duplicates: the earlier one stays in the list,
    // and the links of the later one are moved over to it.
    map.cullDuplicatedNodes(BusNode::TYPE_CACHE);
    EXPECT_EQ(std::count(map.nodes.begin(), map.nodes.end(), &second), 0);
    EXPECT_EQ(std::count(map.nodes.begin(), map.nodes.end(), &first), 1);
    ASSERT_EQ(first.getNumberOfUpstreamLinks(), 1u);
    EXPECT_EQ(first.getUpstreamNode(0), &upstream);
    ASSERT_EQ(first.getNumberOfDownstreamLinks(), 1u);
    EXPECT_EQ(first.getDownstreamNode(0), &downstream);
}

TEST_F(BusMap, KindsAndBriefInformation)
{
    CoreBusNode core;
    core.declare("cluster.cpu0", false);
    EXPECT_EQ(core.getCoreKind(), 0u);
    CoreBusNode micro;
    micro.declare("enclave.Pellix-M33", false);
    // Both cores are of the same class and differ only in name, so the kind is taken from the
    // name: 0 for "cpu0", 1 for this one. A plain node gives 2.
    EXPECT_EQ(micro.getCoreKind(), 1u);
    EXPECT_EQ(BusNode().getCoreKind(), 2u);
    micro.masterId = 0x2A;
    // The id is printed in hexadecimal without a prefix, so 0x2A appears as 2a.
    EXPECT_EQ(briefInfo(micro), "master_id = 2a");

    CacheBusNode cache;
    cache.sets = 256;
    cache.ways = 8;
    cache.lineBytes = 64;
    cache.enabled = true;
    EXPECT_EQ(briefInfo(cache), "SxWxB = 256x8x64  (ON)");
    BridgeBusNode bridge;
    bridge.firstName = "ahb";
    bridge.secondName = "apb";
    EXPECT_EQ(briefInfo(bridge), "ahb -> apb");
    EXPECT_TRUE(cache.isBusMaster());
    EXPECT_FALSE(bridge.isBusMaster());
}

TEST_F(BusMap, ADestroyedNodeLeavesItsLinks)
{
    Master cpu("cpu");
    auto ram = std::make_unique<Slave>("top.ram", 0x100);
    cpu.port >> ram->input;
    // The map keeps the links of the process's earlier cases.
    const size_t link = BusMapSingleton::get().links.size();
    runDiscovery();
    ASSERT_EQ(cpu.node.getDownstreamNode(0), &ram->node);
    // Destroying the slave also destroys its node. The master's node then no longer counts the
    // link, but the map keeps the entry with a null downstream end, so readers of the map must
    // allow for null.
    ram.reset();
    EXPECT_EQ(cpu.node.getNumberOfDownstreamLinks(), 0u);
    // Stops the test before the index is used if discovery added no link.
    ASSERT_GT(BusMapSingleton::get().links.size(), link);
    EXPECT_EQ(BusMapSingleton::get().links[link]->downstream, nullptr);
}

}  // namespace
