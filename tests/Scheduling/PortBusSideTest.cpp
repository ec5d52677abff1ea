// The bus-side port classes: behaviours and ids, what reaches which end, and what an
// unconnected port answers.

#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Scheduling/PCIDevice2ClientPort.h"
#include "Framework/Scheduling/PVBusMapperControl.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

#include "Connectors/ConnectorTestSupport.h"
#include "Platform/Generated/Protocols/PVBusMapperControl_63.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using connector_test::capture;
using connector_test::Output;
using connector_test::UndefinedReport;
using fab::memberBinding;

// Walking a port yields pairs whose first part is the behaviour name. The names are pushed in the
// order the walk gives them, so comparing the result with a vector checks the order and the number
// of behaviours as well as their spelling.
std::vector<std::string> behaviourNames(const fab::Port& port)
{
    std::vector<std::string> names;
    for (const auto& entry : port)
        names.push_back(entry.first);
    return names;
}

TEST(PortBusSide, RegisterTheirBehavioursInOrderWithTheirProtocolIds)
{
    pv::Bus bus;
    // The constructor argument 1 gives a bus that lacks the two DVM discovery behaviours, so its
    // expected list has nine names where the default bus has eleven.
    pv::Bus busWithoutDiscovery(1);
    pv::Device device;
    pv::TransactionMasterControl control;
    pv::PVBusMapperControl mapperControl;
    fab::PCIDevice2Client_port_t pci;
    const std::vector<std::string> busCommon = {"read", "write", "debugRead", "debugWrite", "busMapChanged"};
    const std::vector<std::string> busAccesses = {"aceSnoopRequest", "debugACESnoopRequest", "doReadAccess",
                                                  "doWriteAccess"};
    // The two discovery names stand between the common behaviours and the access behaviours.
    // busAll therefore needs them inserted before busAccesses is appended: 5 + 2 + 4 names,
    // against 5 + 4 for busNine.
    std::vector<std::string> busAll = busCommon, busNine = busCommon;
    busAll.insert(busAll.end(), {"discoverDownstreamChildDVMNodes", "discoverUpstreamParentDVMNodes"});
    busAll.insert(busAll.end(), busAccesses.begin(), busAccesses.end());
    busNine.insert(busNine.end(), busAccesses.begin(), busAccesses.end());
    const struct
    {
        // The table refers to the ports without copying them, so the ports above must stay alive
        // for as long as the table is read.
        const fab::Port& port;
        std::vector<std::string> names;
        const char* protocolId;
    } cases[] = {
        {bus, busAll, "VANTOR::pv.PVBus"},
        {busWithoutDiscovery, busNine, "VANTOR::pv.PVBus"},
        {device, {"read", "write", "debugRead", "debugWrite", "revokePrefetch"}, "VANTOR::pv.PVDevice"},
        {control,
         {"createTransactionGenerator", "createStreamingTransactionGenerator",
          "createRandomContextTransactionGenerator", "reset"},
         ""},
        {mapperControl,
         {"remap", "allBusMapChanging", "sendAllBusMapChangingToUpstreamPort",
          "handleUpstreamDVMMessageFromDownstream", "handleDownstreamDVMMessageFromUpstream", "getDVMNodesCanSendTo",
          "sendDVMMessage", "getMyArcIdentifier", "printDVMNodes", "handleSnoopRequest", "injectSnoopRequest",
          "injectSnoopRequestOnUpstreamPort", "reset"},
         ""},
        {pci,
         {"generate_MSI_X", "log_error", "check_if_msix_is_enabled", "identify", "get_PRI_client_interface",
          "set_client_ats_enabled", "get_transaction_monitor_control_if"},
         ""},
    };
    for (const auto& c : cases) {
        // The first expected name labels a failure, which requires a non-empty name list in each
        // row.
        EXPECT_EQ(behaviourNames(c.port), c.names) << c.names.front();
        EXPECT_EQ(c.port.getProtocolID(), c.protocolId);
    }
}

struct DeviceModel
{
    // The argument is ignored and the answer is fixed, so seeing this result at the other port
    // shows that the call crossed the link.
    pv::Tx_Result read(pv::ReadTransaction) { return pv::Tx_Result::DECODEABORT; }
};

// Keeps the ranges in order of arrival. The transaction pointer is never read, which is why the
// test may pass null for it.
struct BusSlaveModel
{
    std::vector<fab::range_t<unsigned long>> revoked;
    void revokePrefetch(pv::RevokeTransaction*, fab::range_t<unsigned long> range) { revoked.push_back(range); }
};

// The two behaviours run in opposite directions over one link: read is implemented at devicePort
// and called at slavePort, while revokePrefetch is implemented at slavePort and called at
// devicePort.
TEST(PortBusSide, DeviceAnswersItsBusSlaveAndRevokesThroughIt)
{
    pv::Device slavePort, devicePort;
    DeviceModel device;
    BusSlaveModel busSlave;
    devicePort.read.addBinding(memberBinding(&device, &DeviceModel::read));
    slavePort.revokePrefetch.addBinding(memberBinding(&busSlave, &BusSlaveModel::revokePrefetch));
    // The assertion stops the test if the ports do not link, since both calls below need the
    // peer's binding to be reachable.
    ASSERT_TRUE(slavePort >> devicePort);
    EXPECT_EQ(slavePort.read(pv::ReadTransaction()), pv::Tx_Result::DECODEABORT);
    devicePort.revokePrefetch(nullptr, fab::range_t<unsigned long>(0x1000, 0x1fff));
    // Comparing the whole vector shows that the range arrived unchanged and exactly once.
    EXPECT_EQ(busSlave.revoked, (std::vector<fab::range_t<unsigned long>>{{0x1000, 0x1fff}}));
}

// Counts calls instead of recording a flag, so that a discovery delivered twice would also be
// noticed.
struct Discovery
{
    int downstream = 0;
    void discover(DVM::DownstreamVisitor*) { ++downstream; }
};

// The same call is made on a bus with the discovery behaviours and on one without. The member can
// be called on both, so the difference shows in whether the call reaches the downstream binding,
// not in whether it compiles.
TEST(PortBusSide, BusWithoutDiscoveryLinksOnlyTheCommonBehaviours)
{
    for (int withDiscovery : {1, 0}) {
        // The loop value is inverted for the constructor: 1 becomes argument 0, which keeps
        // discovery, and 0 becomes argument 1, which leaves it out. The connection must succeed
        // both times, even though the two ends then register different sets of behaviours.
        pv::Bus upstream(withDiscovery ? 0 : 1), downstream;
        Discovery discovery;
        downstream.discoverDownstreamChildDVMNodes.addBinding(memberBinding(&discovery, &Discovery::discover));
        ASSERT_TRUE(upstream >> downstream);
        // Capturing keeps whatever the call prints out of the test log; the text is not examined
        // here.
        capture([&] { upstream.discoverDownstreamChildDVMNodes(nullptr); });
        // The loop value doubles as the expected count: one delivery with discovery, none without.
        EXPECT_EQ(discovery.downstream, withDiscovery);
    }
}

// Answers with its own address, so the caller can tell that this very object was reached and not
// just that some non-null pointer came back.
struct Mapper
{
    void* getMyArcIdentifier() { return this; }
    std::vector<unsigned> injectedOnPorts;
    void injectSnoopRequestOnUpstreamPort(unsigned port, ACE::SnoopRequest*, bool) { injectedOnPorts.push_back(port); }
};

// Runs the same exchange twice with the roles swapped, so the framework class and the generated
// class each serve once as the mapper's port and once as the controller's.
TEST(PortBusSide, MapperControlMeetsItsGeneratedTwinEitherWayRound)
{
    for (bool frameworkIsMapper : {true, false}) {
        SCOPED_TRACE(frameworkIsMapper ? "framework port at the mapper" : "framework port at the controller");
        pv::PVBusMapperControl framework;
        IoT_Halvane_2400_NMS::PVBusMapperControl_63 generated;
        Mapper mapper;
        // Both classes expose this behaviour with the same connector type, so one reference can
        // stand for whichever port has the mapper role in this round.
        fab::MasterConnector<void*()>& mapperSide =
            frameworkIsMapper ? framework.getMyArcIdentifier : generated.getMyArcIdentifier;
        mapperSide.addBinding(memberBinding(&mapper, &Mapper::getMyArcIdentifier));
        // This binding goes on the framework port in both rounds, whatever its role, because the
        // generated class has no behaviour of this name to carry it.
        framework.injectSnoopRequestOnUpstreamPort.addBinding(
            memberBinding(&mapper, &Mapper::injectSnoopRequestOnUpstreamPort));
        // The mapper's port is the left operand in both branches; only the class playing that part
        // changes.
        if (frameworkIsMapper)
            ASSERT_TRUE(framework >> generated);
        else
            ASSERT_TRUE(generated >> framework);
        fab::MasterConnector<void*()>& controllerSide =
            frameworkIsMapper ? generated.getMyArcIdentifier : framework.getMyArcIdentifier;
        // The controller's connector has no binding of its own, so the mapper's address can only
        // have come through the link.
        EXPECT_EQ(controllerSide(), &mapper);
        // Unlinked: the framework port's own binding is all a call reaches.
        framework.injectSnoopRequestOnUpstreamPort(3, nullptr, false);
        // Exactly one entry is expected. A second would mean that the call had also come back by
        // way of the peer.
        EXPECT_EQ(mapper.injectedOnPorts, std::vector<unsigned>{3});
        // Looking the names up in the generated port explains the missing link: a behaviour that
        // one end does not register has nothing to pair with.
        for (const char* unpaired : {"sendDVMMessage", "injectSnoopRequestOnUpstreamPort"})
            EXPECT_TRUE(generated.find(unpaired) == generated.end()) << unpaired;
    }
}

// Three ports with no binding and no peer are called. Each call must write the undefined-behaviour
// report to the error stream and still return an empty value of its result type.
TEST(PortBusSide, UnconnectedCallsReportUndefinedBehaviourAndAnswerEmpty)
{
    pv::Device device;
    pv::TransactionMasterControl control;
    fab::PCIDevice2Client_port_t pci;
    pv::Tx_Result result = pv::Tx_Result::OK;
    // A non-null start value is needed to show that the call really returned null. The cast
    // pointer is never dereferenced, so the type of the object behind it does not matter. The 7 in
    // vector serves the same purpose for the expected 0.
    pv::TransactionGenerator* generator = reinterpret_cast<pv::TransactionGenerator*>(&control);
    int vector = 7;
    // Elements of a braced list are evaluated from left to right, so all three calls have run and
    // stored their results before the checks below.
    const Output outputs[] = {
        capture([&] { result = device.read(pv::ReadTransaction()); }),
        capture([&] { generator = control.createTransactionGenerator(); }),
        capture([&] { vector = pci.generate_MSI_X(3); }),
    };
    for (const Output& output : outputs)
        EXPECT_EQ(output.err, UndefinedReport);
    EXPECT_EQ(result.getCode(), 0u);
    EXPECT_EQ(generator, nullptr);
    EXPECT_EQ(vector, 0);
}

}  // namespace
