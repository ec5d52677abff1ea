/*
 * Checks how a bus mapper lets DVM messages, the walks that discover DVM nodes, and snoops cross
 * it. For each direction the mapper can forward them, hand them to a controller on its control
 * port, or terminate them. Small devices above and below the mapper note what reaches them, and
 * the controller notes what the mapper hands over. The mapper collects its own lists of nodes only
 * when resetDVM runs, so tests call that before using the lists. The last tests build loops and
 * check that walks and relayed messages still end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/Bus/Coherency/DVMNode.h"
#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "support/ExitInTime.h"

namespace {

using DVM::id_t;

// Searches again from one character past each match, so overlapping matches count too.
size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A DVM node that notes who sent it each message.
struct HearingNode : DVMNodeSimpleImpl
{
    using DVMNodeSimpleImpl::DVMNodeSimpleImpl;
    // Notes the immediate sender, which is the mapper when a message came through its controller,
    // and always answers OK.
    DVM::error_response_t handleLocalDVMMessage(DVMNode* from, id_t, DVM::Message*) override
    {
        senders.push_back(from);
        return DVM::RESPONSE_OK;
    }
    std::vector<DVMNode*> senders;
};

// A device's bus port with its DVM node: a master's port above the bus or a slave's
// below it.
struct Device
{
    // Binds only the side that faces the bus: a master answers walks coming up and receives
    // snoops, a slave answers walks coming down.
    Device(const std::string& name, bool master) : node(name)
    {
        // Walks arriving from the bus register the node.
        DVM::details::Thunk* thunk = node.makeThunk(0xFFFFFFFFu);
        if (master) {
            port.discoverUpstreamParentDVMNodes.addBinding(
                fab::memberBinding(thunk, &DVM::details::Thunk::discoverUpstreamParentDVMNodes));
            port.aceSnoopRequest.addBinding(fab::memberBinding(this, &Device::snoop));
        } else {
            port.discoverDownstreamChildDVMNodes.addBinding(
                fab::memberBinding(thunk, &DVM::details::Thunk::discoverDownstreamChildDVMNodes));
        }
    }
    void snoop(ACE::SnoopRequest*) { ++snoops; }
    // The names of the nodes found below (or above) the device's port.
    std::vector<std::string> found(bool above)
    {
        // Starts a fresh walk on every call, so the list shows the present bindings. Each entry
        // reads name@id, where the id is the one the found node registered with.
        above ? node.resetUpstreamPortId(port, 0, 1) : node.resetDownstreamPortId(port, 0, 1);
        std::vector<std::string> names;
        for (const auto& record : above ? node.upstream.records : node.downstream.records)
            names.push_back(record.node->getInstanceName() + "@" + std::to_string(record.id));
        return names;
    }

    HearingNode node;
    pv::Bus port;
    int snoops = 0;
};

// The component that decides for a mapper: takes its DVM messages and snoops.
struct Controller
{
    // These bindings are what the mapper calls when a direction is set to "handle"; the walk and
    // injection calls go the other way, from the controller into the mapper.
    Controller()
    {
        port.handleUpstreamDVMMessageFromDownstream.addBinding(fab::memberBinding(this, &Controller::fromBelow));
        port.handleDownstreamDVMMessageFromUpstream.addBinding(fab::memberBinding(this, &Controller::fromAbove));
        port.handleSnoopRequest.addBinding(fab::memberBinding(this, &Controller::snoop));
    }
    DVM::error_response_t fromBelow(unsigned id, void* sender, DVM::Message*)
    {
        heard.push_back({"below", id, sender});
        // Deliberately different from the OK given to messages from above, so a sender can tell
        // from the answer which handler was reached.
        return DVM::RESPONSE_ERROR;
    }
    DVM::error_response_t fromAbove(unsigned id, void* sender, DVM::Message* message)
    {
        heard.push_back({"above", id, sender});
        return relayDown ? relay(message) : DVM::RESPONSE_OK;
    }
    // Hands the message on to what the mapper found below.
    DVM::error_response_t relay(DVM::Message* message)
    {
        std::vector<pv::DVMNodeRecord> up, down;
        port.getDVMNodesCanSendTo(up, down);
        DVM::error_response_t answer = DVM::RESPONSE_OK;
        for (const pv::DVMNodeRecord& record : down)
            answer = DVM::combine_error_responses(answer, port.sendDVMMessage(record, message));
        return answer;
    }
    void snoop(ACE::SnoopRequest*, bool debug) { snoops.push_back(debug); }

    struct Heard
    {
        std::string from;
        unsigned id;
        void* sender;
    };
    pv::PVBusMapperControl port;
    std::vector<Heard> heard;
    std::vector<bool> snoops;
    // Off by default, so that messages stop at the controller; the last test turns it on.
    bool relayDown = false;
};

// The values used in these tests are "forward", "handle" and "terminate".
fab::Params modes(const std::string& fromUpstream, const std::string& fromDownstream, const std::string& snoops)
{
    fab::Params params;
    params.set<std::string>("handling_of_dvm_messages_from_upstream", fromUpstream);
    params.set<std::string>("handling_of_dvm_messages_from_downstream", fromDownstream);
    params.set<std::string>("handling_of_upstream_snoop_requests", snoops);
    return params;
}

// A master above a 1-to-8 mapper with devices behind outputs 0 and 5.
struct Rig
{
    explicit Rig(const fab::Params& params = fab::Params()) : mapper("mapper", nullptr, params)
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(cpu.port >> mapper.getInputPort(0));
        EXPECT_TRUE(mapper.getOutputPort(0) >> ram.port);
        EXPECT_TRUE(mapper.getOutputPort(5) >> gic.port);
        EXPECT_TRUE(mapper.getControl() >> controller.port);
    }

    Device cpu{"cpu", true}, ram{"ram", false}, gic{"gic", false};
    pv::PVBusMapper<1, 8> mapper;
    Controller controller;
};

TEST(MapperDVM, DefaultMapperIsInvisible)
{
    Rig rig;
    // The nodes appear under their own ids and the mapper itself does not show up.
    EXPECT_EQ(rig.cpu.found(false), (std::vector<std::string>{"ram@4294967295", "gic@4294967295"}));
    EXPECT_EQ(rig.gic.found(true), std::vector<std::string>{"cpu@4294967295"});
    ACE::SnoopRequest snoop;
    rig.gic.port.aceSnoopRequest(&snoop);
    EXPECT_EQ(rig.cpu.snoops, 1);

    // The mapper's own walks see both sides.
    std::vector<pv::DVMNodeRecord> up, down;
    // Nothing has been collected yet, so the call returns false until resetDVM has run.
    EXPECT_FALSE(rig.controller.port.getDVMNodesCanSendTo(up, down));
    rig.mapper.resetDVM();
    ASSERT_TRUE(rig.controller.port.getDVMNodesCanSendTo(up, down));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].node, &rig.cpu.node);
    EXPECT_TRUE(up[0].upstream);
    // Messages sent through this record carry the mapper as their sender.
    EXPECT_EQ(up[0].from, static_cast<DVMNode*>(&rig.mapper));
    ASSERT_EQ(down.size(), 2u);
    // Records come in port order: the ram at output 0, then the gic at output 5.
    EXPECT_EQ(down[1].node, &rig.gic.node);
    EXPECT_EQ(down[1].port, 5u);
    EXPECT_FALSE(down[1].upstream);
}

TEST(MapperDVM, HandlingMapperTakesMessagesForItsController)
{
    Rig rig(modes("handle", "handle", "handle"));
    // The mapper stands in for everything behind it and registers under its port number: 0 towards
    // the cpu, 5 towards the gic. That number later tells the controller where a message came in.
    EXPECT_EQ(rig.cpu.found(false), std::vector<std::string>{"mapper@0"});
    EXPECT_EQ(rig.gic.found(true), std::vector<std::string>{"mapper@5"});

    DVM::Sync sync;
    // The error is the controller's answer to messages from below, passed back to the sender.
    EXPECT_EQ(rig.gic.node.sendDVMMessageToAllInEnabledSet(&sync, nullptr), DVM::RESPONSE_ERROR);
    EXPECT_EQ(rig.cpu.node.sendDVMMessageToAllInEnabledSet(&sync, nullptr), DVM::RESPONSE_OK);
    ASSERT_EQ(rig.controller.heard.size(), 2u);
    EXPECT_EQ(rig.controller.heard[0].from, "below");
    EXPECT_EQ(rig.controller.heard[0].id, 5u);
    // The sender travels as a void pointer made from a DVMNode pointer. Converting to that base
    // first matters, since a void pointer made straight from the derived object may hold another
    // address.
    EXPECT_EQ(rig.controller.heard[0].sender, static_cast<void*>(static_cast<DVMNode*>(&rig.gic.node)));
    EXPECT_EQ(rig.controller.heard[1].from, "above");
    EXPECT_EQ(rig.controller.heard[1].id, 0u);
    EXPECT_EQ(rig.controller.port.getMyArcIdentifier(), static_cast<void*>(static_cast<DVMNode*>(&rig.mapper)));

    // The controller passes a message on to what the mapper found.
    rig.mapper.resetDVM();
    std::vector<pv::DVMNodeRecord> up, down;
    ASSERT_TRUE(rig.controller.port.getDVMNodesCanSendTo(up, down));
    ASSERT_EQ(up.size(), 1u);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(rig.controller.port.sendDVMMessage(up[0], &sync), DVM::RESPONSE_OK);
    EXPECT_EQ(rig.controller.port.sendDVMMessage(down[1], &sync), DVM::RESPONSE_OK);
    EXPECT_EQ(rig.cpu.node.senders, std::vector<DVMNode*>{&rig.mapper});
    EXPECT_EQ(rig.gic.node.senders, std::vector<DVMNode*>{&rig.mapper});
    // A record addresses a single node: the gic's was used, so the ram hears nothing although it
    // is in the same list.
    EXPECT_TRUE(rig.ram.node.senders.empty());

    // Snoops from below go to the controller, debug ones marked as such.
    ACE::SnoopRequest snoop;
    rig.ram.port.aceSnoopRequest(&snoop);
    rig.gic.port.debugACESnoopRequest(&snoop);
    EXPECT_EQ(rig.controller.snoops, (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.cpu.snoops, 0);
    // The controller's own go up whatever the setting.
    rig.controller.port.injectSnoopRequest(&snoop, false);
    EXPECT_EQ(rig.cpu.snoops, 1);
}

TEST(MapperDVM, TerminatingMapperHidesEachSideFromTheOther)
{
    Rig rig(modes("terminate", "terminate", "terminate"));
    EXPECT_TRUE(rig.cpu.found(false).empty());
    EXPECT_TRUE(rig.gic.found(true).empty());
    // Snoops from below reach nothing.
    EXPECT_TRUE(rig.gic.port.aceSnoopRequest.empty());
    EXPECT_TRUE(rig.gic.port.debugACESnoopRequest.empty());
    ACE::SnoopRequest snoop;
    // Termination applies to snoops arriving from below; the controller can still send its own
    // upwards.
    rig.controller.port.injectSnoopRequestOnUpstreamPort(0, &snoop, false);
    EXPECT_EQ(rig.cpu.snoops, 1);

    // Terminating hides the two sides from each other but not from the mapper, whose own walks
    // still find all three nodes.
    rig.mapper.resetDVM();
    std::vector<pv::DVMNodeRecord> up, down;
    ASSERT_TRUE(rig.controller.port.getDVMNodesCanSendTo(up, down));
    EXPECT_EQ(up.size(), 1u);
    EXPECT_EQ(down.size(), 2u);
}

TEST(MapperDVM, CollectionsKeepOneRecordPerPortIdAndNode)
{
    Rig rig;
    // The ram is reachable twice through output 0 (two bindings) and once through 1.
    rig.ram.port.discoverDownstreamChildDVMNodes.addBinding(fab::memberBinding(
        rig.ram.node.makeThunk(0xFFFFFFFFu), &DVM::details::Thunk::discoverDownstreamChildDVMNodes));
    // A second bus port in front of the same ram node makes it reachable through output 1 too.
    pv::Bus second;
    second.discoverDownstreamChildDVMNodes.addBinding(fab::memberBinding(
        rig.ram.node.makeThunk(0xFFFFFFFFu), &DVM::details::Thunk::discoverDownstreamChildDVMNodes));
    ASSERT_TRUE(rig.mapper.getOutputPort(1) >> second);
    rig.mapper.resetDVM();
    rig.mapper.resetDVM();  // rediscovery starts afresh
    std::vector<pv::DVMNodeRecord> up, down;
    ASSERT_TRUE(rig.controller.port.getDVMNodesCanSendTo(up, down));
    // Five walks' worth of answers over two resets shrink to three records: the ram at output 0,
    // the ram at output 1 and the gic at output 5. A record is the same only if port, id and node
    // all agree.
    ASSERT_EQ(down.size(), 3u);
    EXPECT_EQ(down[0].port, 0u);
    EXPECT_EQ(down[1].port, 1u);
    EXPECT_EQ(down[1].node, &rig.ram.node);
    EXPECT_EQ(down[2].port, 5u);

    std::ostringstream dump;
    rig.controller.port.printDVMNodes(dump, "");
    EXPECT_NE(dump.str().find("    port:  5 id:4294967295 arc:"), std::string::npos) << dump.str();
    EXPECT_NE(dump.str().find(" name:gic\n"), std::string::npos);
}

TEST(MapperDVM, ManyInputMapperPresentsItselfAtInputZeroOnly)
{
    // Three inputs, of which 0 and 2 are connected.
    pv::PVBusMapper<3, 2> mapper("mapper3", nullptr, modes("handle", "terminate", "terminate"));
    Controller controller;
    ASSERT_TRUE(mapper.getControl() >> controller.port);
    Device first("first", true), second("second", true);
    ASSERT_TRUE(first.port >> mapper.getInputPort(0));
    ASSERT_TRUE(second.port >> mapper.getInputPort(2));
    EXPECT_EQ(first.found(false), std::vector<std::string>{"mapper3@0"});
    // Input 2 finds nothing, not even the mapper, which registers itself at input 0 only.
    EXPECT_TRUE(second.found(false).empty());

    // Snoops the controller injects go where it says; a port it does not have is refused.
    ACE::SnoopRequest snoop;
    controller.port.injectSnoopRequestOnUpstreamPort(2, &snoop, false);
    EXPECT_EQ(second.snoops, 1);
    // Valid inputs are 0 to 2. The refused snoop reaches nobody, so the sum stays at the one
    // delivered above.
    controller.port.injectSnoopRequestOnUpstreamPort(3, &snoop, false);
    EXPECT_EQ(first.snoops + second.snoops, 1);
}

// A function of its own because the test runs it in a child process, which is expected to exit.
// The mapper is set to hand over messages from below, but its control port is left unbound.
void resetMapperWithoutController()
{
    pv::PVBusMapper<1, 1> mapper("lonely", nullptr, modes("forward", "handle", "forward"));
    mapper.resetDVM();
}

TEST(MapperDVMDeathTest, HandlingWithoutTheControllerBehaviourEndsTheProcessAtReset)
{
    // The expected text is a regular expression, so its stars and parentheses are escaped.
    EXPECT_EXIT_IN_TIME(resetMapperWithoutController(), testing::ExitedWithCode(1),
                        "lonely: \\*\\*\\* ERROR detected on what is bound to the control port.\n"
                        "The parameter handling_of_dvm_messages_from_downstream is set to pass\n"
                        "DVM messages from downstream to the control port's method named:-\n"
                        "      handleUpstreamDVMMessageFromDownstream\n"
                        "however, the method is not bound!\n\nOnly option is to exit \\(ungracefully\\)!");
}

TEST(MapperDVM, WalksRoundALoopOfMappersEnd)
{
    // cpu -> first -> second -> back into first; the ram hangs off first's output 1.
    Device cpu("cpu", true), ram("ram", false);
    pv::PVBusMapper<1, 2> first("first", nullptr, fab::Params());
    pv::PVBusMapper<1, 1> second("second", nullptr, fab::Params());
    ASSERT_TRUE(cpu.port >> first.getInputPort(0));
    ASSERT_TRUE(first.getOutputPort(0) >> second.getInputPort(0));
    ASSERT_TRUE(second.getOutputPort(0) >> first.getInputPort(0));
    ASSERT_TRUE(first.getOutputPort(1) >> ram.port);

    // The walk enters the first mapper twice, once from the cpu and once round the loop, yet ends
    // and reports the ram a single time.
    EXPECT_EQ(cpu.found(false), std::vector<std::string>{"ram@4294967295"});
    EXPECT_EQ(ram.found(true), std::vector<std::string>{"cpu@4294967295"});
    // The mapper's own walks: the ram is found through output 1 and, round the loop,
    // through output 0; the cpu once.
    for (int reset = 0; reset < 2; ++reset) {
        // Done twice to show that records do not pile up from one reset to the next.
        first.resetDVM();
        second.resetDVM();
    }
    std::ostringstream dump;
    first.print(dump, "");
    // The two ram records differ in their port, 0 and 1, so both are kept. The cpu is reached only
    // through input 0 and is listed once.
    EXPECT_EQ(occurrences(dump.str(), "name:ram\n"), 2u) << dump.str();
    EXPECT_EQ(occurrences(dump.str(), "name:cpu\n"), 1u);
    EXPECT_NE(dump.str().find("port:  1 id:4294967295"), std::string::npos);
}

TEST(MapperDVM, LoopBetweenRelayingControllersEnds)
{
    // Two mappers, each below the other, whose controllers relay every message from
    // above to what their mapper found below.
    pv::PVBusMapper<1, 1> first("first", nullptr, modes("handle", "terminate", "terminate"));
    pv::PVBusMapper<1, 1> second("second", nullptr, modes("handle", "terminate", "terminate"));
    Controller firstController, secondController;
    // Each controller now passes messages down to the other mapper, so without a depth limit a
    // single message would circle forever.
    firstController.relayDown = secondController.relayDown = true;
    ASSERT_TRUE(first.getControl() >> firstController.port);
    ASSERT_TRUE(second.getControl() >> secondController.port);
    ASSERT_TRUE(first.getOutputPort(0) >> second.getInputPort(0));
    ASSERT_TRUE(second.getOutputPort(0) >> first.getInputPort(0));
    first.resetDVM();
    second.resetDVM();

    DVM::Sync sync;
    testing::internal::CaptureStderr();
    // The message is handed straight to the first mapper, with no sender. The error raised at the
    // limit comes back through the combined answers of all the relays.
    EXPECT_EQ(first.handleDownstreamDVMMessage(nullptr, id_t(0), &sync), DVM::RESPONSE_ERROR);
    const std::string report = testing::internal::GetCapturedStderr();
    // The report appears once, although every nested call on the way back sees the error.
    EXPECT_EQ(occurrences(report, "Potential infinite loop involving nodes:-\n"), 1u) << report;
    // The report names one node per level, so the two names together occur once more than the
    // limit.
    EXPECT_EQ(occurrences(report, " : first\n") + occurrences(report, " : second\n"),
              size_t(DVM::PropagationDepth::limit) + 1);
    // The controllers between them were called equally often, which shows that the relaying
    // stopped at the limit.
    EXPECT_EQ(firstController.heard.size() + secondController.heard.size(),
              size_t(DVM::PropagationDepth::limit) + 1);
    // Each level gave its step back on return, so a later message starts with the full depth.
    EXPECT_EQ(DVM::PropagationDepth::current(), 0);
}

}  // namespace
