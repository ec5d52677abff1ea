/*
 * Drives the bus master component from the outside, through the far ends of its ports. A fixture
 * struct makes the component with its factory, so a test can act on the control, reset and parent
 * ports and see the outcome at a downstream stub. Generators made through the control port send
 * accesses to that stub, and the reset test reads the counts kept by the channels in the
 * component's read cache. Discovery state belongs to the process, so the test that counts
 * discovery probes clears it before it builds a master.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Debug/CAInterface.h"
#include "Bus/BusDiscoveryAfresh.h"
#include "Bus/SlaveTestSupport.h"
#include "Bus/TestDownstream.h"

namespace {

using bus_test::TestDownstream;

// A bus master built through its factory, with the owner's ends of its ports.
struct Master
{
    // The context is optional because its presence decides whether the component publishes a debug
    // target; the last two tests cover both cases.
    explicit Master(fab::SimulationContext* context = nullptr)
    {
        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        component.reset(static_cast<pv::BusMaster*>(factory->instantiate("sys:dma", context, fab::Params())));
        // The caller's reference is dropped while the component lives on, so the component must
        // not rely on it.
        factory->dereference();
        // The component drives the downstream stub, whereas the three ports below are driven from
        // this struct; hence the opposite direction of the connections.
        EXPECT_TRUE(component->findPort("pvbus_m") >> downstream.port);
        EXPECT_TRUE(control >> component->findPort("control"));
        EXPECT_TRUE(reset >> component->findPort("reset"));
        EXPECT_TRUE(parent >> component->findPort("$control"));
    }

    // Walks the channels now in the read cache, so the vector's length is the number of cached
    // channels. Comparing the whole vector catches a missing or extra channel as well as a wrong
    // count.
    std::vector<uint16_t> masterResetCounts()
    {
        std::vector<uint16_t> counts;
        component->getChannelBusMaster().readCache.forEachChannel(
            [&](pv::Channel<pv::AccessRead>* channel) { counts.push_back(channel->masterResetCount); });
        return counts;
    }

    TestDownstream downstream;
    pv::TransactionMasterControl control;
    fab::Signal reset;
    fab::FABControlProtocol parent;
    // Declared last and so destroyed first, while the ports and the stub it is connected to still
    // exist.
    std::unique_ptr<pv::BusMaster> component;
};

TEST(MasterComponent, TheFactoryPublishesNothingAndTakesAnyParameters)
{
    pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
    EXPECT_EQ(factory->getTargetCount(), 0u);
    EXPECT_EQ(factory->getTargetInfo(0u), nullptr);
    // The extra reference and its release cancel out; the factory must still be able to
    // instantiate afterwards.
    factory->reference();
    factory->dereference();
    fab::Params params;
    params.set<int64_t>("whatever", 3);
    std::unique_ptr<fab::ComponentBase> component(factory->instantiate("m", nullptr, params));
    EXPECT_NE(component, nullptr);
    factory->dereference();
}

TEST(MasterComponent, GeneratorsOfEveryKindReachTheBusThroughThePort)
{
    Master master;
    pv::TransactionGenerator* plain = master.control.createTransactionGenerator();
    pv::StreamingTransactionGenerator* streaming = master.control.createStreamingTransactionGenerator();
    pv::RandomContextTransactionGenerator* randomContext = master.control.createRandomContextTransactionGenerator();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(streaming, nullptr);
    ASSERT_NE(randomContext, nullptr);

    uint32_t word = 0;
    EXPECT_TRUE(plain->read32(0x10, &word));
    // The range is set before the transfer starts, and the transfer starts at the range's first
    // address.
    streaming->setRange(0x20, 0x10);
    streaming->startDma(0x20);
    const uint8_t* data = nullptr;
    uint32_t length = 0x10;
    EXPECT_TRUE(streaming->getDmaData(&data, &length));
    pv::RandomContextTransactionGenerator::buffer_t record;
    pv::TransactionAttributes attributes;
    ACE::Payload ace;
    EXPECT_EQ(randomContext->read(&attributes, &ace, 0x30, &record), pv::Tx_Result::OK);
    // One read from the plain generator, two from the streaming one and one from the random
    // context one: 1 + 2 + 1 = 4.
    EXPECT_EQ(master.downstream.reads, 4u);  // the streaming chunk is a probe and a read

    // One generator is given back early; the component deletes the rest.
    delete plain;
}

TEST(MasterComponent, ResetsRaiseTheMasterCountOfEveryCachedChannelOncePerFactory)
{
    Master master;
    // Narrowed grants put the reads at 0x0 and 0x1000 in separate channels, which is why the
    // vectors below have two elements.
    master.downstream.narrowToPage = true;
    pv::TransactionGenerator* generator = master.control.createTransactionGenerator();
    uint32_t word = 0;
    generator->read32(0x0, &word);
    generator->read32(0x1000, &word);
    ASSERT_EQ(master.masterResetCounts(), (std::vector<uint16_t>{0, 0}));

    // Only a change from Set to Clear is a reset, and each one adds 3. The first Clear follows no
    // Set and leaves 0, the Set after it changes nothing, the next Clear gives 3, repeated levels
    // keep 3, and the last Clear gives 6.
    const struct
    {
        fab::Signal::State level;
        uint16_t count;
    } steps[] = {{fab::Signal::Clear, 0}, {fab::Signal::Set, 0}, {fab::Signal::Clear, 3},
                 {fab::Signal::Clear, 3}, {fab::Signal::Set, 3}, {fab::Signal::Set, 3},
                 {fab::Signal::Clear, 6}};
    for (const auto& step : steps) {
        master.reset.setValue(step.level);
        EXPECT_EQ(master.masterResetCounts(), (std::vector<uint16_t>{step.count, step.count}));
    }
    // A reset through the control port counts like one pulse on the signal: 6 becomes 9.
    master.control.reset();
    EXPECT_EQ(master.masterResetCounts(), (std::vector<uint16_t>{9, 9}));
}

TEST(MasterComponent, BusMapRequestsArePassedUpOnlyWhenSomeoneListens)
{
    Master master;
    const pv::BusNode::Request requests[] = {pv::BusNode::REQUEST_EXIT_SIMULATION, pv::BusNode::REQUEST_ERROR,
                                             pv::BusNode::REQUEST_WARNING};
    for (pv::BusNode::Request request : requests)
        EXPECT_FALSE(master.component->handleBusNodeRequest(request, "text")) << request;
    EXPECT_FALSE(master.component->handleBusNodeRequest(pv::BusNode::REQUEST_MAP_READY, nullptr));

    struct Listener
    {
        // Level and text are joined so that one comparison checks wording, level and order
        // together.
        void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + ":" + text); }
        void quit() { ++quits; }
        std::vector<std::string> messages;
        unsigned quits = 0;
    } listener;
    // These bindings are the only change between the two loops, so they alone turn the answers
    // from false to true.
    master.parent.message.addBinding(fab::memberBinding(&listener, &Listener::message));
    master.parent.quit.addBinding(fab::memberBinding(&listener, &Listener::quit));
    for (pv::BusNode::Request request : requests)
        EXPECT_TRUE(master.component->handleBusNodeRequest(request, "text")) << request;
    // The exit request goes to quit and leaves no message. The error arrives at level -1 and the
    // warning at level 0, in the order they were sent.
    EXPECT_EQ(listener.quits, 1u);
    EXPECT_EQ(listener.messages, (std::vector<std::string>{"-1:text", "0:text"}));
}

TEST(MasterComponent, SimulationResetDiscoversTheBusOncePerProcess)
{
    // Without this, a discovery run by an earlier test in the same process would leave the read
    // count at 0.
    bus_test::discoverTheBusAfresh();
    Master master;
    master.parent.reset(0);
    EXPECT_EQ(master.downstream.reads, 1u);  // the discovery probe
    // Stays false when the process-wide list has no master node; if several match, the last one
    // decides.
    bool declaredMaster = false;
    for (size_t i = 0; i < pv::BusNode::getNumberOfNodes(); ++i) {
        const pv::BusNode* node = pv::BusNode::getNode(i);
        if (node->getType() == pv::BusNode::TYPE_MASTER && node->isBusMaster())
            declaredMaster = node->isDeclared();
    }
    EXPECT_TRUE(declaredMaster);
    master.parent.reset(0);
    EXPECT_EQ(master.downstream.reads, 1u);
}

TEST(MasterComponent, WithAContextTheDeadlockTraceSourceIsOnItsDebugTarget)
{
    fab::SimulationContext context;
    Master master(&context);
    fab::VESKMap targets;
    master.component->populateVESKMap(targets, "");
    // The component was instantiated as "sys:dma", but its target is listed under the last part of
    // that name.
    ASSERT_EQ(targets.count("dma"), 1u);
    auto* trace = dynamic_cast<fab::ComponentTrace*>(
        targets["dma"]->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    ASSERT_NE(trace, nullptr);
    ZIVO::v1::TraceSource* source = trace->GetTraceSource("ArchMsg.Warning.BusDeadlockDetected");
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->GetDescription(), "A potential bus deadlock has been detected");
    ASSERT_EQ(source->GetNumFields(), 3u);
    EXPECT_STREQ(source->GetField(0)->GetName(), "MASTER_RESET");
    EXPECT_STREQ(source->GetField(1)->GetName(), "INTERCONNECT_RESET");
    EXPECT_STREQ(source->GetField(2)->GetName(), "SLAVE_RESET");

    slave_test::EventRecorder recorder(*trace, "ArchMsg.Warning.BusDeadlockDetected");
    // The recorder is attached before the event is raised. The flags fill the fields in the order
    // checked above, so false, true, false is recorded as 0, 1, 0 and only INTERCONNECT_RESET is
    // set.
    master.control.createTransactionGenerator()->traceBusDeadlock(false, true, false);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].values, (std::vector<uint64_t>{0, 1, 0}));
}

TEST(MasterComponent, WithoutAContextThereIsNoDebugTarget)
{
    Master master;
    fab::VESKMap targets;
    master.component->populateVESKMap(targets, "");
    EXPECT_TRUE(targets.empty());
    // There is no result to compare: the call just has to return when no context was given.
    master.control.createRandomContextTransactionGenerator()->traceBusDeadlock(true, false, false);
}

}  // namespace
