#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Framework/Bus/Masters/DMIRequestGenerator.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Bus/VESKTraceStub.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Bus/SlaveTestSupport.h"
#include "Bus/TestDownstream.h"
#include "support/ExitInTime.h"

namespace {

using bus_test::TestDownstream;
using pv::Tx_Result;
using slave_test::Access;

constexpr unsigned long WHOLE = ~0ul;

struct Change
{
    unsigned long base, size;
    bool operator==(const Change& o) const { return base == o.base && size == o.size; }
};

fab::Params paramsOf(std::initializer_list<std::pair<const char*, const char*>> values)
{
    fab::Params params;
    for (const auto& value : values)
        params.set<std::string>(value.first, value.second);
    return params;
}

template <typename Factory>
std::unique_ptr<pv::PVBusMapperBase> build(Factory* factory, const fab::Params& params = fab::Params(),
                                           fab::SimulationContext* context = nullptr)
{
    std::unique_ptr<pv::PVBusMapperBase> mapper(
        static_cast<pv::PVBusMapperBase*>(factory->instantiate("board:mapper", context, params)));
    factory->dereference();
    return mapper;
}

// What a mapper prints on standard output while it is built; a fatal report with
// nobody listening ends the process, so the mapper is built in a child process.
template <typename Factory>
std::string constructionReport(Factory* (*getFactory)(), const fab::Params& params)
{
    // One file per test process, since tests run in parallel: the child process that
    // builds the mapper runs the same test again and inherits its parent's mark.
    const char* const MARK = "MAPPER_TEST_REPORT_OWNER";
    if (!std::getenv(MARK))
        setenv(MARK, std::to_string(getpid()).c_str(), 1);
    const std::string path = ::testing::TempDir() + "mapper_report_" + std::getenv(MARK) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::remove(path.c_str());
    EXPECT_EXIT_IN_TIME(
        {
            if (!std::freopen(path.c_str(), "w", stdout))
                std::abort();
            build(getFactory(), params);
            std::fflush(stdout);
            std::abort();
        },
        testing::KilledBySignal(SIGABRT),
        "");
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// Passes every access on through its context.
struct Intermediary : pv::RemapTransactionIntermediary
{
    Tx_Result handleReadAccess(unsigned long address, pv::Payload* payload,
                               const pv::RemapContextTransactionGenerator* context) override
    {
        ++accesses;
        return context->makeDownstreamAccess(address, payload, false);
    }
    Tx_Result handleWriteAccess(unsigned long address, pv::Payload* payload,
                                const pv::RemapContextTransactionGenerator* context) override
    {
        ++accesses;
        return context->makeDownstreamAccess(address, payload, false);
    }
    unsigned accesses = 0;
};

// A mapper with its parent's and its controller's ends bound, a master before input 0
// and a memory slave behind output 0.
struct MapperTest : ::testing::Test
{
    void make(std::unique_ptr<pv::PVBusMapperBase> built)
    {
        mapper = std::move(built);
        memory.memory();
        EXPECT_TRUE(parent >> mapper->findPort("$control"));
        parent.message.addBinding(fab::memberBinding(this, &MapperTest::message));
        EXPECT_TRUE(mapper->findPort("control") >> controller);
        controller.remap.addBinding(fab::memberBinding(this, &MapperTest::remap));
        EXPECT_TRUE(masterPort >> mapper->getInputPort(0));
        EXPECT_TRUE(mapper->getOutputPort(0) >> memory.slave->getBusPort());
        masterPort.busMapChanged.addBinding(fab::memberBinding(this, &MapperTest::busMapChanged));
    }
    ~MapperTest() override { master.forget(); }

    unsigned remap(pv::RemapRequest& request)
    {
        ++remaps;
        return decide ? decide(request) : 0;
    }
    void busMapChanged(unsigned long base, unsigned long size) { changes.push_back({base, size}); }
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + ":" + text); }

    Tx_Result read(uint64_t address)
    {
        Access access(4);
        return master.read(address, access);
    }

    slave_test::Bench memory;
    fab::FABControlProtocol parent;
    pv::PVBusMapperControl controller;
    pv::Bus masterPort;
    std::unique_ptr<pv::PVBusMapperBase> mapper;
    slave_test::Master master{masterPort};
    std::function<unsigned(pv::RemapRequest&)> decide;
    unsigned remaps = 0;
    std::vector<Change> changes;
    std::vector<std::string> messages;
};

// ---- The component ----

TEST_F(MapperTest, TheFactoriesBuildEveryVariantWithItsPorts)
{
    struct Case
    {
        std::unique_ptr<pv::PVBusMapperBase> mapper;
        unsigned inputs, outputs;
    };
    Case cases[] = {
        {build(PVBusMapper_GetFactory()), 1, 64},
        {build(PVBusMapper128_GetFactory()), 1, 128},
        {build(PVBusMapper256_GetFactory()), 1, 256},
        {build(PVBusModifier_GetFactory()), 1, 1},
        {build(PVBusModifierx2_GetFactory()), 1, 2},
        {build(PVBusCrossBar256x257_GetFactory(), paramsOf({{"handling_of_dvm_messages_from_upstream", "terminate"},
                                                             {"handling_of_dvm_messages_from_downstream", "terminate"},
                                                             {"handling_of_upstream_snoop_requests", "terminate"}})),
         256, 257},
    };
    for (Case& c : cases) {
        pv::PVBusMapperBase& m = *c.mapper;
        EXPECT_EQ(m.getInputCount(), c.inputs);
        EXPECT_EQ(m.getOutputCount(), c.outputs);
        if (c.inputs == 1) {
            EXPECT_EQ(m.findPortOrNullptr("pvbus_s"), &m.getInputPort(0));
        } else {
            EXPECT_EQ(m.findPortOrNullptr("pvbus_s", int(c.inputs - 1)), &m.getInputPort(c.inputs - 1));
        }
        if (c.outputs == 1) {
            EXPECT_EQ(m.findPortOrNullptr("pvbus_m"), &m.getOutputPort(0));
        } else {
            EXPECT_EQ(m.findPortOrNullptr("pvbus_m", int(c.outputs - 1)), &m.getOutputPort(c.outputs - 1));
        }
        EXPECT_NE(m.findPortOrNullptr("control"), nullptr);
        EXPECT_NE(m.findPortOrNullptr("reset"), nullptr);
        EXPECT_EQ(m.getTraceStub(), nullptr) << "no context, no trace stub";
    }
    EXPECT_EQ(cases[0].mapper->getDVMFromUpstreamMode(), pv::PVBusMapperBase::MODE_FORWARD);
    EXPECT_EQ(cases[0].mapper->getBusMapChangedMode(), pv::PVBusMapperBase::MODE_FORWARD);
}

TEST(MapperDeathTest, SeveralInputsRejectTheirDefaultsInOneFatalReport)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string report = constructionReport(PVBusMapper3to5_GetFactory, fab::Params());
    EXPECT_EQ(report,
              "FATAL ERROR: Parameter 'handling_of_dvm_messages_from_upstream' is an unknown value ''\n"
              "Parameter 'handling_of_dvm_messages_from_downstream' is an unknown value ''\n"
              "Allowed values are:-\n"
              "    'terminate' -- terminate all DVM messages in the specified direction\n"
              "    'handle'    -- call the handleUpstreamDVMMessage/handleDownstreamDVMMessage behaviours\n"
              "                   on the PVBusMapper control port.\n"
              "Parameter 'handling_of_upstream_snoop_requests' is an unknown value ''\n"
              "Allowed values are:-\n"
              "    'terminate' -- terminate all snoop requests\n"
              "\n");
}

TEST(MapperDeathTest, AnUnknownBusMapChangeModeIsReportedAloneAndBindsNothing)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const fab::Params params = paramsOf({{"handling_of_upstream_busmapchanged", "Forward"}});
    EXPECT_EQ(constructionReport(PVBusMapper_GetFactory, params),
              "FATAL ERROR: Parameter 'handling_of_upstream_busmapchanged' is an unknown value 'Forward'\n"
              "Allowed values are:-\n"
              "    'forward'                  -- forward all busmapchanged events upstream\n"
              "    'use_remapdecisiongroup'   -- breaks the recursion in propagating busmapchanged events upstream "
              "in rare\n"
              "                                  topologies with loops and uses a remapdecisiongroup to safely "
              "propagate the\n"
              "                                  event upstream.\n"
              "\n");
}

TEST_F(MapperTest, AcceptedValuesAreTakenWithoutAReport)
{
    make(build(PVBusMapper_GetFactory(), paramsOf({{"handling_of_upstream_snoop_requests", "handle"},
                                                   {"handling_of_upstream_busmapchanged", "use_remapdecisiongroup"}})));
    EXPECT_EQ(mapper->getSnoopMode(), pv::PVBusMapperBase::MODE_HANDLE);
    EXPECT_EQ(mapper->getBusMapChangedMode(), pv::PVBusMapperBase::MODE_TERMINATE);
    EXPECT_FALSE(mapper->getOutputPort(63).busMapChanged.empty());
    EXPECT_TRUE(messages.empty());
}

// ---- The access path ----

TEST_F(MapperTest, TheControllersAnswerPicksAnOutputTheIgnoreSlaveOrTheAbortSlave)
{
    make(build(PVBusMapper_GetFactory()));
    TestDownstream last;
    EXPECT_TRUE(mapper->getOutputPort(63) >> last.port);
    struct Case
    {
        unsigned answer;
        Tx_Result result;
        unsigned lastReads;
        size_t reports;
    } cases[] = {
        {63, Tx_Result::OK, 1, 0},
        {64, Tx_Result::ABORT, 1, 1},          // names no output: aborted and reported
        {0xFFFFFFFF, Tx_Result::ABORT, 1, 1},  // the abort slave, as asked
        {0xFFFFFFFE, Tx_Result::OK, 1, 1},     // the ignore slave
        {7, Tx_Result::ABORT, 1, 1},           // nothing behind that output
    };
    for (const Case& c : cases) {
        decide = [&c](pv::RemapRequest&) { return c.answer; };
        Access access(4);
        access.set(0x55555555);
        EXPECT_EQ(master.read(0x3000, access), c.result) << c.answer;
        EXPECT_EQ(last.reads, c.lastReads) << c.answer;
        EXPECT_EQ(messages.size(), c.reports) << c.answer;
        if (c.answer == 0xFFFFFFFE) {
            EXPECT_EQ(access.value(), 0u) << "the ignore slave reads zeros";
        }
        master.forget();
    }
    EXPECT_NE(messages[0].find("-1:board.mapper: the remap decision 64 names no output"), std::string::npos)
        << messages[0];
}

TEST_F(MapperTest, AMovedPageIsRememberedInTheChannel)
{
    make(build(PVBusMapper_GetFactory()));
    decide = [](pv::RemapRequest& request) {
        request.remappedPageBase = 0x80000000;
        return 0u;
    };
    Access write(4);
    write.set(0xFEEDC0DE);
    ASSERT_EQ(master.write(0x1234, write), Tx_Result::OK);
    EXPECT_EQ(memory.master.read32(0x80000234), 0xFEEDC0DEu);
    EXPECT_TRUE(mapper->wasAddressRemapSeen());
    EXPECT_TRUE(mapper->wasAccessSeen());

    for (uint64_t offset = 0; offset < 0x1000; offset += 0x400) {
        Access again(4);
        again.set(offset);
        ASSERT_EQ(master.write(0x1000 + offset, again), Tx_Result::OK);
        EXPECT_EQ(memory.master.read32(0x80000000 + offset), offset);
    }
    EXPECT_EQ(remaps, 1u);
    EXPECT_EQ(master.writeRoute(0x1000).channel->remapRange.masterWindow(),
              (fab::range_t<unsigned long>(0x1000, 0x1FFF)));
}

TEST_F(MapperTest, PassThroughKeepsTheAddressAndTheWindowsAndForgettingAsksEveryTime)
{
    make(build(PVBusMapper_GetFactory()));
    decide = [](pv::RemapRequest& request) {
        request.remappedPageBase = 0x80000000;
        request.passThrough = true;
        return 0u;
    };
    memory.master.write32(0x1234, 0x12345678);
    Access access(4);
    ASSERT_EQ(master.read(0x1234, access), Tx_Result::OK);
    EXPECT_EQ(access.value(), 0x12345678u);
    EXPECT_FALSE(mapper->wasAddressRemapSeen());

    decide = [](pv::RemapRequest& request) {
        request.forgetDecision = true;
        return 0u;
    };
    master.forget();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read(0x5000), Tx_Result::OK);
    EXPECT_EQ(remaps, 4u);
}

TEST_F(MapperTest, WithoutAControllerEverythingGoesToOutputZeroUntracked)
{
    make(build(PVBusMapper_GetFactory()));
    controller.remap.removeBinding(fab::memberBinding(this, &MapperTest::remap));
    mapper->handleResetControl();
    memory.master.write32(0x40, 0xABCD);
    Access access(4);
    ASSERT_EQ(master.read(0x40, access), Tx_Result::OK);
    EXPECT_EQ(access.value(), 0xABCDu);
    EXPECT_TRUE(mapper->getDecisionGroup().empty());
}

TEST_F(MapperTest, TheControllerCanServeTheSoleTransactionItself)
{
    make(build(PVBusMapper_GetFactory()));
    decide = [](pv::RemapRequest& request) {
        pv::ReadTransaction* tx = request.getSoleTransactionNoForwardAsRead();
        tx->setReturnData<uint32_t>(0xC0FFEE);
        request.returnSoleTransactionResult(Tx_Result::OK);
        return 0u;
    };
    for (int i = 0; i < 2; ++i) {
        Access access(4);
        ASSERT_EQ(master.read(0x2000, access), Tx_Result::OK);
        EXPECT_EQ(access.value(), 0xC0FFEEu);
    }
    EXPECT_EQ(remaps, 2u) << "a served access leaves no route behind";

    // Taking the access and giving nothing back is refused and leaves no route either.
    decide = [](pv::RemapRequest& request) {
        request.getSoleTransactionNoForward();
        return 0u;
    };
    EXPECT_EQ(read(0x3000), Tx_Result::ABORT);
    EXPECT_TRUE(master.readRoute(0x3000).channel->getHandlerCount() <= 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("returned no result"), std::string::npos);
    EXPECT_EQ(read(0x3000), Tx_Result::ABORT);
    EXPECT_EQ(remaps, 4u);
}

TEST_F(MapperTest, TheACETransformFollowsTheShareabilityTheControllerLeaves)
{
    make(build(PVBusMapper_GetFactory()));
    struct Case
    {
        bool cleanInvalid;
        const uint8_t* map;
    } cases[] = {
        {false, pv::priv_ACERequestTransform::map_sh_to_nsh_pass_cmo},
        {true, pv::priv_ACERequestTransform::map_MakeInvalid_to_CleanInvalid},
    };
    master.attributes.setShareability(pv::SHAREABILITY_INNER);
    master.attributes.attributeWord |= 0x4;
    for (const Case& c : cases) {
        decide = [&c](pv::RemapRequest& request) {
            request.attributes->setShareability(pv::SHAREABILITY_NONE);
            request.mapMakeInvalidToCleanInvalid = c.cleanInvalid;
            return 0u;
        };
        pv::Channel<pv::AccessRead>* channel = master.readRoute(0x100).channel;
        EXPECT_EQ(read(0x100), Tx_Result::OK);
        EXPECT_EQ(channel->getAceOperationMap(), c.map);
        master.forget();
    }
}

TEST_F(MapperTest, AnIntermediaryIsPutInTheRouteOnceAndSeesEveryLaterAccess)
{
    make(build(PVBusMapper_GetFactory()));
    Intermediary intermediary;
    decide = [&intermediary](pv::RemapRequest& request) {
        request.intermediary = &intermediary;
        return 0u;
    };
    memory.master.write32(0x3010, 0x600DF00D);
    for (uint64_t address : {0x3010ul, 0x3010ul, 0x3014ul}) {
        Access access(4);
        ASSERT_EQ(master.read(address, access), Tx_Result::OK);
    }
    EXPECT_EQ(remaps, 1u);
    EXPECT_EQ(intermediary.accesses, 3u);
    EXPECT_EQ(mapper->getSlotCount(), 1u) << "the handler is in the mapper's registry";
    EXPECT_EQ(memory.master.read32(0x3010), 0x600DF00Du);
    decide = [&intermediary](pv::RemapRequest& request) {
        request.intermediary = &intermediary;
        return 9u;
    };
    EXPECT_EQ(read(0x7000), Tx_Result::ABORT) << "nothing is behind output 9";

    // The mapper goes first: its handler drops its routes and reaches it no more.
    pv::Channel<pv::AccessRead>* upstream = master.readRoute(0x3010).channel;
    mapper.reset();
    EXPECT_TRUE(upstream->isTornDown());
    EXPECT_EQ(intermediary.getHandlerRegistry()->getSlotCount(), 0u);
}

TEST_F(MapperTest, AGeneratorReachesMemoryThroughADecoderAndTheMapperWithDirectPointers)
{
    make(build(PVBusMapper_GetFactory()));
    decide = [](pv::RemapRequest& request) {
        request.remappedPageBase = request.address + 0x100000;
        return 0u;
    };
    pv::BusDecoderFactory* decoders = PVBusDecoder_GetFactory();
    std::unique_ptr<fab::ComponentBase> decoder(decoders->instantiate("decoder", nullptr, fab::Params()));
    decoders->dereference();
    pv::BusMasterFactory* masters = PVBusMaster_GetFactory();
    std::unique_ptr<fab::ComponentBase> busMaster(masters->instantiate("cpu", nullptr, fab::Params()));
    masters->dereference();
    pv::AddressMapControl addressMap;
    pv::TransactionMasterControl masterControl;
    EXPECT_TRUE(addressMap >> decoder->findPort("pvbus_m_range"));
    EXPECT_TRUE(busMaster->findPort("pvbus_m") >> decoder->findPort("pvbus_s"));
    EXPECT_TRUE(masterControl >> busMaster->findPort("control"));
    masterPort.disconnectFrom(mapper->getInputPort(0));
    EXPECT_TRUE(*addressMap.mapRange(0x40000, 0x4FFFF, 0, 0) >> mapper->getInputPort(0));

    std::unique_ptr<pv::TransactionGenerator> generator(masterControl.createTransactionGenerator());
    const uint32_t value = 0xB0B0CAFE;
    ASSERT_TRUE(generator->write32(0x41008, &value));
    EXPECT_EQ(memory.master.read32(0x101008), value) << "decoder to 0x1008, mapper to 0x101008";
    uint32_t back = 0;
    ASSERT_TRUE(generator->read32(0x41008, &back));
    EXPECT_EQ(back, value);

    pv::DirectMemPtrData grant;
    ACE::Payload ace;
    const pv::TransactionAttributes attributes;
    ASSERT_TRUE(generator->getDirectMemPtr(true, &attributes, &ace, 0x41008, &grant));
    EXPECT_LE(grant.start, 0x41008u);
    EXPECT_GE(grant.end, 0x4100Bu);
    uint32_t viaPointer = 0;
    std::memcpy(&viaPointer, grant.pointer + (0x41008 - grant.start), 4);
    EXPECT_EQ(viaPointer, value);
    const unsigned decisions = remaps;
    ASSERT_TRUE(generator->read32(0x4100C, &back));
    ASSERT_TRUE(generator->write32(0x41FFC, &value));
    EXPECT_EQ(remaps, decisions) << "the page's routes are cached";
    generator.reset();
    busMaster.reset();
}

// ---- Reset and bus-map changes ----

TEST_F(MapperTest, OnlyTheEdgeIntoResetRevokesDecisions)
{
    make(build(PVBusMapper_GetFactory()));
    mapper->handleResetControl();  // decisions are tracked from the first reset on
    fab::Signal reset;
    EXPECT_TRUE(reset >> *mapper->findPortOrNullptr("reset"));
    EXPECT_EQ(read(0x1000), Tx_Result::OK);
    pv::Channel<pv::AccessRead>* first = master.readRoute(0x1000).channel;
    reset.setValue(fab::Signal::Set);
    EXPECT_TRUE(first->isTornDown());
    EXPECT_TRUE(mapper->isResetAsserted());

    EXPECT_EQ(read(0x1000), Tx_Result::OK);
    pv::Channel<pv::AccessRead>* second = master.readRoute(0x1000).channel;
    reset.setValue(fab::Signal::Set);
    EXPECT_FALSE(second->isTornDown()) << "already held";
    mapper->handleResetControl();
    EXPECT_FALSE(second->isTornDown()) << "a control reset while held only releases";
    EXPECT_FALSE(mapper->isResetAsserted());
    mapper->handleResetControl();
    EXPECT_TRUE(second->isTornDown());
    EXPECT_TRUE(messages.empty());
}

TEST_F(MapperTest, TheFirstResetAfterAccessesIsReportedOnce)
{
    make(build(PVBusMapper_GetFactory()));
    EXPECT_EQ(read(0x1000), Tx_Result::OK);
    mapper->handleResetControl();
    mapper->handleResetControl();
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "-2:board.mapper - Initial reset is after bus transactions have been observed at the "
                            "slave port.\n"}));
}

TEST_F(MapperTest, ABusMapChangeTravelsUpAsItsWindowOrAsTheWholeSpaceAfterRouting)
{
    make(build(PVBusMapper_GetFactory()));
    TestDownstream third;
    EXPECT_TRUE(mapper->getOutputPort(3) >> third.port);
    third.port.busMapChanged(0x2000, 0x1000);
    EXPECT_EQ(read(0x5000), Tx_Result::OK);
    third.port.busMapChanged(0x2000, 0x1000);
    third.port.busMapChanged(0x2000, 0x1000);
    EXPECT_EQ(changes, (std::vector<Change>{{0x2000, 0x1000}, {0, WHOLE}, {0x2000, 0x1000}}));
}

TEST_F(MapperTest, WithADecisionGroupABusMapChangeStaysAndRevokesTheRoutes)
{
    make(build(PVBusMapper_GetFactory(), paramsOf({{"handling_of_upstream_busmapchanged", "use_remapdecisiongroup"}})));
    EXPECT_EQ(read(0x5000), Tx_Result::OK);
    EXPECT_EQ(read(0x5004), Tx_Result::OK);
    EXPECT_EQ(remaps, 1u);
    memory.slave->getBusPort().busMapChanged(0x9000, 0x1000);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(read(0x5008), Tx_Result::OK);
    EXPECT_EQ(remaps, 2u);
}

TEST_F(MapperTest, EverythingChangingReachesEachBoundInputOnce)
{
    make(build(PVBusMapper3to5_GetFactory(), paramsOf({{"handling_of_dvm_messages_from_upstream", "terminate"},
                                                       {"handling_of_dvm_messages_from_downstream", "terminate"},
                                                       {"handling_of_upstream_snoop_requests", "terminate"}})));
    std::vector<Change> atInput1;
    struct Recorder
    {
        std::vector<Change>& changes;
        void changed(unsigned long base, unsigned long size) { changes.push_back({base, size}); }
    } recorder{atInput1};
    pv::Bus upstream1;
    EXPECT_TRUE(upstream1 >> mapper->getInputPort(1));
    upstream1.busMapChanged.addBinding(fab::memberBinding(&recorder, &Recorder::changed));
    controller.allBusMapChanging();
    EXPECT_EQ(atInput1, (std::vector<Change>{{0, WHOLE}}));
    EXPECT_EQ(changes, (std::vector<Change>{{0, WHOLE}}));
    controller.sendAllBusMapChangingToUpstreamPort(1);
    controller.sendAllBusMapChangingToUpstreamPort(5);  // no such input
    EXPECT_EQ(atInput1.size(), 2u);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_TRUE(messages.empty());
}

// ---- Diagnostics ----

TEST_F(MapperTest, ItPrintsItsSettingsAndItsNeighbours)
{
    make(build(PVBusMapper_GetFactory()));
    std::ostringstream text;
    controller.printDVMNodes(text, "  ");
    EXPECT_EQ(text.str(),
              "board.mapper: dvm_from_upstream:forward dvm_from_downstream:forward upstream_snoop_handling:forward "
              "upstream_busmapchanged_handling:forward\n"
              "  Upstream nodes:-\n"
              "      uninitialised\n"
              "\n"
              "  Downstream nodes:-\n"
              "      uninitialised\n");
    EXPECT_EQ(mapper->getInstanceName(), "board.mapper");
}

TEST(MapperTrace, DeadlocksAndAccessesDuringResetAreTracedOnTheStub)
{
    fab::SimulationContext context;
    std::unique_ptr<pv::PVBusMapperBase> mapper = build(PVBusModifier_GetFactory(), fab::Params(), &context);
    ASSERT_NE(mapper->getTraceStub(), nullptr);
    auto& trace = *dynamic_cast<fab::ComponentTrace*>(
        mapper->getTraceStub()->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    slave_test::EventRecorder deadlocks(trace, "ArchMsg.Warning.BusDeadlockDetected");
    slave_test::EventRecorder duringReset(trace, "ArchMsg.Error.BusActiveDuringReset");
    mapper->notifyBusDeadlock(false, true, false);
    ASSERT_EQ(deadlocks.events.size(), 1u);
    EXPECT_EQ(deadlocks.events[0].values, (std::vector<uint64_t>{0, 1, 0}));

    slave_test::Bench memory;
    memory.memory();
    pv::Bus masterPort;
    EXPECT_TRUE(masterPort >> mapper->getInputPort(0));
    EXPECT_TRUE(mapper->getOutputPort(0) >> memory.slave->getBusPort());
    slave_test::Master master(masterPort);
    fab::Signal reset;
    EXPECT_TRUE(reset >> *mapper->findPortOrNullptr("reset"));
    reset.setValue(fab::Signal::Set);
    master.attributes.setFlag(pv::ATTR_DEBUG, true);
    EXPECT_EQ(master.read32(0x10), 0u) << "still routed";
    EXPECT_TRUE(duringReset.events.empty()) << "debug accesses are not reported";
    master.attributes.setFlag(pv::ATTR_DEBUG, false);
    EXPECT_EQ(master.read32(0x10), 0u);
    EXPECT_EQ(duringReset.events.size(), 1u);
    master.forget();
}

}  // namespace
