/*
 * Checks how nodes find their neighbours, pass messages on to them, trace what they do and stop in
 * a cycle. A walk puts an entry on the visitor stack of the node that starts it, the nodes it
 * reaches register with that visitor, and the entry is popped again. The records left behind
 * decide where a later send goes and which id it arrives with. The test nodes note what they hear
 * as text and give a preset answer, so both the route and the combined response can be compared.
 * Small fixtures build stars and rings straight through the visitors; other tests walk over
 * connected bus ports.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Framework/Bus/Coherency/DVMNode.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Scheduling/PortBinding.h"

namespace {

using DVM::id_t;

// A node that notes every message it handles and answers as told.
class Node : public DVMNodeSimpleImpl
{
public:
    explicit Node(const std::string& name, DVM::error_response_t answer = DVM::RESPONSE_OK)
        : DVMNodeSimpleImpl(name), answer(answer)
    {
    }

    // The note has the form "sender@id", where the id is the one the sender has on record for this
    // node, so "hub@20" means the hub reached it through the record with id 20. A null sender is
    // noted as "?" without an id.
    DVM::error_response_t handleLocalDVMMessage(DVMNode* from, id_t id, DVM::Message*) override
    {
        heard.push_back(from ? from->getInstanceName() + "@" + std::to_string(id) : "?");
        return answer;
    }

    // Read at each message, so a test may change it between two sends.
    DVM::error_response_t answer;
    std::vector<std::string> heard;
};

// A node that stands for another one in comparisons.
class Alias : public Node
{
public:
    Alias(const std::string& name, const DVMNode* original) : Node(name), original(original) {}
    // Registration compares nodes through this method, so an alias of a node already on record
    // adds its port to that record instead of making a new one.
    const DVMNode* comparableNode() const override { return original; }
    const DVMNode* original;
};

// Registers `node` under `id` with `owner`'s downstream stream through local port
// `port`, as a discovery walk reaching it would.
void discoverBelow(DVMNodeSimpleImpl& owner, DVMNode& node, unsigned port, id_t id)
{
    // Port n is entered as mask bit n, so port 3 gives 0x8. The visitor returned belongs to
    // `owner` and is tied to the stack entry just pushed; the pop below has to name the same port,
    // or the entry stays and counts towards the nesting bound of later walks.
    DVM::DownstreamVisitor* visitor = owner.getDownstreamVisitor(1u << port, port);
    node.discoverDownstreamChildDVMNodes(visitor, id);
    owner.popDownstreamVisitorId(port);
}

void discoverAbove(DVMNodeSimpleImpl& owner, DVMNode& node, unsigned port, id_t id)
{
    // The mirror of discoverBelow: the same push, register and pop, but on the upstream stack and
    // the upstream records.
    DVM::UpstreamVisitor* visitor = owner.getUpstreamVisitor(1u << port, port);
    node.discoverUpstreamParentDVMNodes(visitor, id);
    owner.popUpstreamVisitorId(port);
}

std::string toString(const void* pointer)
{
    // Formats the address with a stream, since the report that LongCycleStaysShallow compares
    // holds node addresses in that form.
    std::ostringstream os;
    os << pointer;
    return os.str();
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    // Moves on by one character after a hit, so overlapping matches would count too: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(DVMNode, DiscoveryOverBusPortsFindsBothSidesAndCarriesMessages)
{
    Node cpu("cpu"), memory("memory");
    // The thunks fix the id under which each node is registered, here the largest 32-bit value,
    // which shows that no id is taken as a marker for "none".
    pv::Bus cpuPort, memoryPort;
    // Each port presents its node to walks arriving from the other side.
    memoryPort.discoverDownstreamChildDVMNodes.addBinding(
        fab::memberBinding(memory.makeThunk(0xFFFFFFFFu), &DVM::details::Thunk::discoverDownstreamChildDVMNodes));
    cpuPort.discoverUpstreamParentDVMNodes.addBinding(
        fab::memberBinding(cpu.makeThunk(0xFFFFFFFFu), &DVM::details::Thunk::discoverUpstreamParentDVMNodes));

    // Unconnected, the walks find nothing.
    cpu.resetDownstreamPortId(cpuPort, 3, 1u << 3);
    // The walk was made before the ports were joined, so it has to be repeated after the
    // connection; joining the ports does not by itself fill the records.
    EXPECT_TRUE(cpu.downstream.records.empty());

    // From here a walk that leaves cpuPort arrives at the binding on memoryPort, and one that
    // leaves memoryPort arrives at the binding on cpuPort.
    ASSERT_TRUE(cpuPort >> memoryPort);
    cpu.resetDownstreamPortId(cpuPort, 3, 1u << 3);
    memory.resetUpstreamPortId(memoryPort, 0, 1);
    ASSERT_EQ(cpu.downstream.records.size(), 1u);
    EXPECT_EQ(cpu.downstream.records[0].node, &memory);
    EXPECT_EQ(cpu.downstream.records[0].id, id_t(0xFFFFFFFF));
    // The mask is the third argument of the reset, 1 << 3 = 0x8, and the port id is the second.
    EXPECT_EQ(cpu.downstream.records[0].port_set, 0x8u);
    EXPECT_EQ(cpu.downstream.records[0].port_id, 3u);
    EXPECT_TRUE(cpu.downstream.is_id_stack_empty());
    ASSERT_EQ(memory.upstream.records.size(), 1u);
    EXPECT_EQ(memory.upstream.records[0].node, &cpu);
    // The flag picks the direction: false asks for downstream, true for upstream. The vector is
    // only as long as the highest attached port needs, so port 3 gives four entries, and no
    // neighbours give an empty vector.
    EXPECT_EQ(cpu.getPortIdsWithAttachedDVMNodes(false), (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(cpu.getPortIdsWithAttachedDVMNodes(true).empty());

    // A second walk through the same port only widens the record.
    cpu.resetDownstreamPortId(cpuPort, 0, 1);
    ASSERT_EQ(cpu.downstream.records.size(), 1u);
    // Port 0 adds bit 0 to the mask already there: 0x8 | 0x1 = 0x9. The node and the id are
    // unchanged, so no second record appears.
    EXPECT_EQ(cpu.downstream.records[0].port_set, 0x9u);

    DVM::Sync sync;
    EXPECT_EQ(cpu.sendDVMMessageToAllDownstreamEnabledPorts(&sync, cpu.getPortIdsWithAttachedDVMNodes(false), nullptr),
              DVM::RESPONSE_OK);
    // 4294967295 is 0xFFFFFFFF in decimal, the id from the thunk, carried through the record into
    // the message.
    EXPECT_EQ(memory.heard, std::vector<std::string>{"cpu@4294967295"});
    memory.answer = DVM::RESPONSE_ERROR;
    // The answer of a send comes from the nodes that receive it. Memory is now set to fail, but
    // here it is the sender and cpu still answers OK; the send from cpu below then gets memory's
    // error.
    EXPECT_EQ(memory.sendDVMMessageToAllInEnabledSet(&sync, nullptr), DVM::RESPONSE_OK);
    EXPECT_EQ(cpu.heard, std::vector<std::string>{"memory@4294967295"});
    EXPECT_EQ(cpu.sendDVMMessageToAllInEnabledSet(&sync, nullptr), DVM::RESPONSE_ERROR);
}

TEST(DVMNode, RegistrationKeepsOneRecordPerNodeAndId)
{
    Node owner("owner"), neighbour("neighbour"), other("other");
    Alias alias("alias", &neighbour);
    discoverBelow(owner, neighbour, 0, id_t(7));
    discoverBelow(owner, neighbour, 2, id_t(7));
    discoverBelow(owner, alias, 3, id_t(7));      // counts as the neighbour
    discoverBelow(owner, neighbour, 1, id_t(8));  // another id: another record
    discoverBelow(owner, other, 1, id_t(7));
    ASSERT_EQ(owner.downstream.records.size(), 3u);
    EXPECT_EQ(owner.downstream.records[0].node, &neighbour);
    // Ports 0, 2 and 3 were merged into this record, the last one through the alias: 0x1 | 0x4 |
    // 0x8 = 0xD. The port id stays that of the first registration.
    EXPECT_EQ(owner.downstream.records[0].port_set, 0xDu);
    EXPECT_EQ(owner.downstream.records[0].port_id, 0u);
    EXPECT_EQ(owner.downstream.records[1].id, id_t(8));
    EXPECT_EQ(owner.downstream.records[1].port_id, 1u);
    EXPECT_EQ(owner.downstream.records[2].node, &other);

    // Outside a walk, or without a node, there is nothing to record.
    owner.downstream.registerDVMNode(&other, id_t(9));
    // With an entry on the stack the call gets past the check for a running walk, so here it is
    // the null node alone that keeps a record from being made.
    DVM::DownstreamVisitor* visitor = owner.getDownstreamVisitor(1, 0);
    visitor->registerDVMNode(nullptr, id_t(9));
    EXPECT_FALSE(owner.popDownstreamVisitorId(0));
    EXPECT_EQ(owner.downstream.records.size(), 3u);
    EXPECT_TRUE(owner.upstream.records.empty());
}

TEST(DVMNode, VisitorStacksAndThunks)
{
    Node node("node");
    // Ten nested entries are accepted. The eleventh throws but has already been pushed, which is
    // why the size is 11 afterwards and the stack is cleared by hand.
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(node.getDownstreamVisitor(1, 0), static_cast<DVM::DownstreamVisitor*>(&node.downstream));
    EXPECT_THROW(node.getDownstreamVisitor(1, 0), DVM::potential_infiniteness_exception);
    EXPECT_EQ(node.downstream.id_stack.size(), 11u);
    node.downstream.id_stack.clear();

    node.getUpstreamVisitor(1, 0);
    node.getUpstreamVisitor(2, 1);
    // The pop returns true while an outer walk is still on the stack and false once the stack is
    // empty. Popping an empty stack is allowed and gives false as well.
    EXPECT_TRUE(node.popUpstreamVisitorId(1));
    EXPECT_FALSE(node.popUpstreamVisitorId(0));
    EXPECT_FALSE(node.popUpstreamVisitorId(0));

    DVM::details::Thunk* thunk = node.makeThunk(3u);
    // One thunk is kept per id, and both integer types lead to the same one, so asking again for 3
    // adds nothing. Only the request for 4 makes a second.
    EXPECT_EQ(node.makeThunk(id_t(3)), thunk);
    EXPECT_NE(node.makeThunk(4u), thunk);
    EXPECT_EQ(thunk->getId(), id_t(3));
    EXPECT_EQ(node.thunks.size(), 2u);

    Node other("other");
    // The thunk now speaks for another node under another id, although it stays in the list of the
    // node that made it. The walk below passes no id, so the thunk supplies 6 itself.
    thunk->setParentAndId(&other, id_t(6));
    DVM::UpstreamVisitor* visitor = node.getUpstreamVisitor(1, 0);
    thunk->discoverUpstreamParentDVMNodes(visitor);
    node.popUpstreamVisitorId(0);
    ASSERT_EQ(node.upstream.records.size(), 1u);
    EXPECT_EQ(node.upstream.records[0].node, &other);
    EXPECT_EQ(node.upstream.records[0].id, id_t(6));

    // Each direction keeps its own link to the node it belongs to. Clearing the upstream one gives
    // the placeholder name there and leaves the downstream name as it was.
    node.upstream.set_parent(nullptr);
    EXPECT_EQ(node.upstream.getDVMNodeName(), "<unknown-parent-node>");
    EXPECT_EQ(node.downstream.getDVMNodeName(), "node");
}

TEST(DVMNode, DumpListsNeighboursByDirection)
{
    Node cpu("cpu0"), bus("bus"), up("a-rather-long-upstream-node-name-beyond-forty");
    discoverBelow(cpu, bus, 0, id_t(2));
    std::ostringstream out;
    cpu.print(out, "");
    // Names are right-aligned in 40 columns: 37 spaces and the three letters of "bus". The mask is
    // printed in hexadecimal, the id in decimal.
    EXPECT_EQ(out.str(), "DVMNode : cpu0\n"
                         "    Upstream-nodes:-\n"
                         "    Downstream-nodes:-\n" +
                             std::string(37, ' ') + "bus : 0x1 : id:2\n");

    discoverAbove(cpu, up, 4, id_t(11));
    std::ostringstream prefixed;
    cpu.print(prefixed, "> ");
    // Printing the masks needs a hexadecimal stream. A plain 26 written afterwards must still come
    // out as "26" and not "1a", so print has to put the number format back.
    prefixed << 26;
    // The prefix goes before the headings but not before the neighbour lines. A name longer than
    // the 40 columns is printed whole, without padding.
    EXPECT_EQ(prefixed.str(), "> DVMNode : cpu0\n"
                              ">     Upstream-nodes:-\n"
                              "a-rather-long-upstream-node-name-beyond-forty : 0x10 : id:11\n"
                              ">     Downstream-nodes:-\n" +
                                  std::string(37, ' ') + "bus : 0x1 : id:2\n26");
}

// Collects the text of DVM_Message events while it exists. It has to be destroyed before the trace
// it listens to, so declare it after the trace.
struct TraceCapture
{
    // Static because it is registered as a plain function; the object comes back through `user`.
    // The text lies inside the record at the offset of field 0 and is copied up to its terminating
    // zero, so the line outlives the record.
    static void capture(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
    {
        const auto* bytes = reinterpret_cast<const char*>(record);
        static_cast<TraceCapture*>(user)->lines.emplace_back(bytes + eventClass->GetValueOffset(0));
    }

    explicit TraceCapture(fab::ComponentTrace& trace)
    {
        source = trace.GetTraceSource("DVM_Message");
        // Without the source the event class stays null, and the destructor then has nothing to
        // unregister.
        if (!source)
            return;
        eventClass = source->CreateEventClass(1);
        eventClass->RegisterCallback(&TraceCapture::capture, this);
    }
    ~TraceCapture()
    {
        // The registration holds `this`, so leaving it in place would let a later event write into
        // a destroyed object.
        if (eventClass)
            eventClass->UnregisterCallback(&TraceCapture::capture, this);
    }

    ZIVO::v1::TraceSource* source = nullptr;
    ZIVO::v1::EventClass* eventClass = nullptr;
    std::vector<std::string> lines;
};

TEST(DVMNode, TraceLinesComeOnlyFromTracedNodes)
{
    fab::ComponentTrace trace("cpu", "1.0");
    Node sender("cpu"), first("l2"), second("gic");
    sender.register_trace_sources(&trace);
    // A null trace is accepted and leaves the node untraced. The third node is never registered at
    // all; both cases must still receive messages.
    first.register_trace_sources(nullptr);
    ASSERT_NE(trace.GetTraceSource("DVM_Message"), nullptr);
    EXPECT_STREQ(sender.trace.GetDescription(), "DISPLAY DVM_msg (%{DVM_MESSAGE}).");
    ASSERT_EQ(sender.trace.GetNumFields(), 1u);
    EXPECT_STREQ(sender.trace.GetField(0)->GetName(), "DVM_MESSAGE");
    EXPECT_STREQ(sender.trace.GetField(0)->GetDescription(), "The DVM Message.");
    EXPECT_EQ(sender.trace.GetField(0)->GetMaxSize(), 1024);

    discoverBelow(sender, first, 0, id_t(1));
    discoverBelow(sender, second, 0, id_t(2));
    DVM::Hint hint;
    // Registering the source is not enough to make tracing active; that takes a callback on it,
    // which the capture adds further down. The send that follows therefore leaves no line.
    EXPECT_FALSE(sender.trace_active);
    sender.sendDVMMessageToAllInEnabledSet(&hint, nullptr);

    TraceCapture capture(trace);
    EXPECT_TRUE(sender.trace_active);
    EXPECT_FALSE(first.trace_active);
    sender.sendDVMMessageToAllInEnabledSet(&hint, nullptr);
    sender.resetDVM();
    discoverBelow(sender, first, 1, id_t(1));
    // The l2 and gic lines appear although neither node was registered with this trace, so they
    // are written through the trace of the sending node. The reset and the new walk add the last
    // two.
    EXPECT_EQ(capture.lines, (std::vector<std::string>{
                                 "cpu:  Sending a DVM message",
                                 "l2: Handling DVM message from upstream node cpu",
                                 "gic: Handling DVM message from upstream node cpu",
                                 "cpu: DVM node reset triggered",
                                 "cpu: discovered a downstream node l2 received via a DVM::UpstreamVisitor with id:1",
                             }));

    // A long text is cut to what the field holds.
    capture.lines.clear();
    sender.setInstanceName(std::string(2000, 'x'));
    sender.resetDVM();
    ASSERT_EQ(capture.lines.size(), 1u);
    // The field takes 1024 bytes including the terminating zero, so 1023 characters of the name
    // remain and the rest of the message is lost.
    EXPECT_EQ(capture.lines[0], std::string(1023, 'x'));
}

// Two upstream and two downstream neighbours of a hub, each answering as told.
struct Star
{
    // Port numbers are shared by both directions: up0 and down0 are both on port 0 (0x1), up1 is
    // on port 1 (0x2) and down1 on port 5 (0x20). The neighbours hold no records of the hub, so
    // nothing they receive travels further.
    Star()
    {
        discoverAbove(hub, up0, 0, id_t(10));
        discoverAbove(hub, up1, 1, id_t(11));
        discoverBelow(hub, down0, 0, id_t(20));
        discoverBelow(hub, down1, 5, id_t(21));
    }
    // The order up0, up1, down0, down1 is the order of the lists in the expectations below.
    std::vector<std::vector<std::string>> heard() const { return {up0.heard, up1.heard, down0.heard, down1.heard}; }

    Node hub{"hub"};
    Node up0{"up0"}, up1{"up1"};
    Node down0{"down0", DVM::RESPONSE_ERROR}, down1{"down1"};
    DVM::Sync sync;
};

using Heard = std::vector<std::vector<std::string>>;

TEST(DVMNode, PropagationFollowsDirectionSetsAndExceptions)
{
    DVM::Sync sync;
    Node lonely("lonely");
    // With nobody to ask, the combined answer is OK. A null sender is accepted too and excludes
    // nobody.
    EXPECT_EQ(lonely.sendDVMMessageToAllInEnabledSet(&sync, nullptr), DVM::RESPONSE_OK);
    EXPECT_EQ(lonely.handleDownstreamDVMMessage(nullptr, id_t(0), &sync), DVM::RESPONSE_OK);

    // `heard` lists what each neighbour must have noted, and `answer` what the hub must return.
    // Only down0 answers with an error, so a case expects an error exactly when down0 is reached.
    const struct
    {
        const char* what;
        std::function<DVM::error_response_t(Star&)> send;
        DVM::error_response_t answer;
        Heard heard;
    } cases[] = {
        // The error of down0 wins, and down1 is called after it.
        {"all", [](Star& s) { return s.hub.sendDVMMessageToAllInEnabledSet(&s.sync, nullptr); }, DVM::RESPONSE_ERROR,
         {{"hub@10"}, {"hub@11"}, {"hub@20"}, {"hub@21"}}},
        {"all but up1", [](Star& s) { return s.hub.sendDVMMessageToAllInEnabledSet(&s.sync, &s.up1); },
         DVM::RESPONSE_ERROR, {{"hub@10"}, {}, {"hub@20"}, {"hub@21"}}},
        // From above: not back to the sender, but to the other upstream and every
        // downstream neighbour.
        {"from up0", [](Star& s) { return s.hub.handleDownstreamDVMMessage(&s.up0, id_t(3), &s.sync); },
         DVM::RESPONSE_ERROR, {{}, {"hub@11"}, {"hub@20"}, {"hub@21"}}},
        // From below: only upwards, and to everybody there.
        {"from down1", [](Star& s) { return s.hub.handleUpstreamDVMMessage(&s.down1, id_t(3), &s.sync); },
         DVM::RESPONSE_OK, {{"hub@10"}, {"hub@11"}, {}, {}}},
        {"enabled set 0x2", [](Star& s) {
             // Bit 1 is port 1, where only up1 is attached; down0 is not asked, so its error does
             // not show.
             s.hub.enabled_set = 0x2;
             return s.hub.sendDVMMessageToAllInEnabledSet(&s.sync, nullptr);
         },
         DVM::RESPONSE_OK, {{}, {"hub@11"}, {}, {}}},
        {"enabled set 0x21", [](Star& s) {
             // 0x21 has bits 0 and 5 set. Bit 0 selects up0 and down0 alike, bit 5 selects down1.
             s.hub.enabled_set = 0x21;
             return s.hub.sendDVMMessageToAllInEnabledSet(&s.sync, nullptr);
         },
         DVM::RESPONSE_ERROR, {{"hub@10"}, {}, {"hub@20"}, {"hub@21"}}},
        // A vector of ports: an index past its end selects nothing.
        {"ports 0,1 down", [](Star& s) {
             // The vector enables port 1, which has no downstream neighbour, and is too short to
             // say anything about down1 on port 5.
             return s.hub.sendDVMMessageToAllDownstreamEnabledPorts(&s.sync, {false, true}, nullptr);
         },
         DVM::RESPONSE_OK, {{}, {}, {}, {}}},
        {"ports 0..5 down", [](Star& s) {
             return s.hub.sendDVMMessageToAllDownstreamEnabledPorts(&s.sync, {false, false, false, false, false, true},
                                                                    nullptr);
         },
         DVM::RESPONSE_OK, {{}, {}, {}, {"hub@21"}}},
        {"ports 1 up", [](Star& s) {
             // Both upstream ports are enabled, but the last argument leaves out up0, so up1 alone
             // hears it.
             return s.hub.sendDVMMessageToAllUpstreamEnabledPorts(&s.sync, {true, true}, &s.up0);
         },
         DVM::RESPONSE_OK, {{}, {"hub@11"}, {}, {}}},
    };
    for (const auto& c : cases) {
        // A new star for each case, since the sends fill the `heard` lists and some cases change
        // the enabled set.
        Star star;
        EXPECT_EQ(c.send(star), c.answer) << c.what;
        EXPECT_EQ(star.heard(), c.heard) << c.what;
        // The hub notes a message only when it handles one, not when it starts a send. The check
        // goes by the label: a case that enters through a handler must have a name beginning with
        // "from", and the others must not.
        EXPECT_EQ(star.hub.heard.size(), std::string(c.what).rfind("from", 0) == 0 ? 1u : 0u) << c.what;
    }
}

// Nodes on a ring, each recording the next as its downstream neighbour and, when
// asked, also as its upstream one.
struct Ring
{
    // The remainder closes the ring: in a ring of 2, node 1 records node 0. Node i files its
    // neighbour under id i, so ring1 hears "ring0@0".
    Ring(size_t size, bool bothWays)
    {
        for (size_t i = 0; i < size; ++i)
            nodes.emplace_back(new Node("ring" + std::to_string(i)));
        for (size_t i = 0; i < size; ++i) {
            if (bothWays)
                discoverAbove(*nodes[i], *nodes[(i + 1) % size], 0, id_t(i));
            discoverBelow(*nodes[i], *nodes[(i + 1) % size], 0, id_t(i));
        }
    }
    std::vector<std::unique_ptr<Node>> nodes;
};

TEST(DVMNode, TwoNodeCycleIsReportedOnceAndAnswers)
{
    // Each node has the other both above and below it, so the message is sent back and forth until
    // the depth bound ends it.
    Ring ring(2, true);
    ring.nodes[1]->answer = DVM::RESPONSE_ERROR;
    DVM::Sync sync;
    testing::internal::CaptureStderr();
    const DVM::error_response_t answer = ring.nodes[0]->sendDVMMessageToAllInEnabledSet(&sync, nullptr);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, DVM::RESPONSE_ERROR);
    // The heading appears once however deep the nesting was, while each node is listed several
    // times, once for each of its levels in the chain.
    EXPECT_EQ(occurrences(report, "Potential infinite loop involving nodes:-\n"), 1u) << report;
    EXPECT_GT(occurrences(report, " : ring0\n"), 1u);
    EXPECT_GT(occurrences(report, " : ring1\n"), 1u);
    // All depth counters must be back at zero after the unwinding, or the next send would start
    // with part of the bound used up.
    EXPECT_EQ(DVM::PropagationDepth::current(), 0);
    for (const auto& node : ring.nodes) {
        EXPECT_EQ(node->upstream.depth, 0);
        EXPECT_EQ(node->downstream.depth, 0);
        EXPECT_LE(node->heard.size(), size_t(DVM::PropagationDepth::limit));
    }
}

// Runs `body` on a thread with a stack of `bytes`, as processor threads have.
void onSmallStack(size_t bytes, std::function<void()> body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(DVMNode, LongCycleStaysShallow)
{
    // The ring is longer than the depth bound, so the message is stopped before it comes back to
    // the first node. Bounding only repeated visits would not be enough here.
    Ring ring(500, false);
    DVM::TLBInvalidate tlbi;
    std::string report;
    // Starts as an error so that the expected OK can only come from the send made on the thread.
    DVM::error_response_t answer = DVM::RESPONSE_ERROR;
    onSmallStack(128 * 1024, [&] {
        testing::internal::CaptureStderr();
        answer = ring.nodes[0]->sendDVMMessageToAllInEnabledSet(&tlbi, nullptr);
        report = testing::internal::GetCapturedStderr();
    });
    EXPECT_EQ(answer, DVM::RESPONSE_OK);
    // The node that would have gone past the bound reports; the simulation goes on.
    EXPECT_EQ(report, "Potential infinite loop involving nodes:-\n    " +
                          toString(ring.nodes[DVM::PropagationDepth::limit].get()) + " : ring" +
                          std::to_string(DVM::PropagationDepth::limit) + "\n");
    // Only the nodes within the bound heard it.
    EXPECT_EQ(ring.nodes[1]->heard, std::vector<std::string>{"ring0@0"});
    // The node at the bound still handles the message itself; what it does not do is pass it on,
    // so the next node hears nothing.
    EXPECT_EQ(ring.nodes[DVM::PropagationDepth::limit]->heard.size(), 1u);
    EXPECT_TRUE(ring.nodes[DVM::PropagationDepth::limit + 1]->heard.empty());
    for (const auto& node : ring.nodes)
        EXPECT_EQ(node->downstream.depth, 0);
}

// A node that, when a walk reaches it, starts another walk from the walk's owner
// through the same port, as a mis-wired bus would.
class Reflector : public Node
{
public:
    Reflector(Node& owner, pv::Bus& port) : Node("reflector"), owner(owner), port(port) {}
    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor, id_t id) override
    {
        ++visits;
        // Registers first, so the record exists whether the visit then throws or starts another
        // walk. The qualified call is needed, as an unqualified one would come back to this
        // override.
        Node::discoverDownstreamChildDVMNodes(visitor, id);
        if (fail)
            throw std::runtime_error("broken");
        // This recursion has no end of its own. It stops when the owner's visitor stack refuses a
        // further entry.
        owner.resetDownstreamPortId(port, 0, 1);
    }
    Node& owner;
    pv::Bus& port;
    int visits = 0;
    bool fail = false;
};

TEST(DVMNode, NestedDiscoveryLoopIsReportedOnceByTheOutermostWalk)
{
    Node cpu("cpu");
    pv::Bus cpuPort, belowPort;
    Reflector reflector(cpu, cpuPort);
    belowPort.discoverDownstreamChildDVMNodes.addBinding(
        fab::memberBinding(reflector.makeThunk(0u), &DVM::details::Thunk::discoverDownstreamChildDVMNodes));
    ASSERT_TRUE(cpuPort >> belowPort);

    testing::internal::CaptureStderr();
    cpu.resetDownstreamPortId(cpuPort, 0, 1);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(report, "Potential infinite loop involving nodes:-\n"), 1u);
    // Ten walks reach the reflector, and the eleventh is refused on entry but is already on the
    // stack. That gives 11 lines for cpu and 10 visits.
    EXPECT_EQ(occurrences(report, " : cpu\n"), 11u);
    EXPECT_EQ(reflector.visits, 10);
    EXPECT_TRUE(cpu.downstream.is_id_stack_empty());
    // All ten visits registered the same node, id and port, so they share one record.
    EXPECT_EQ(cpu.downstream.records.size(), 1u);

    // Any other failure passes on, with the stack popped.
    reflector.fail = true;
    // Only the exception for endless nesting is turned into a report; a different one reaches the
    // caller. The stack must be empty all the same, or later walks would have fewer levels left.
    EXPECT_THROW(cpu.resetDownstreamPortId(cpuPort, 0, 1), std::runtime_error);
    EXPECT_TRUE(cpu.downstream.is_id_stack_empty());
}

}  // namespace
