#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Framework/Components/ConnectorBase/DirectedConnector.h"
#include "Platform/Generated/Protocols/PortProtocols.h"

using namespace IoT_Halvane_2400_NMS;

namespace {

// What a port class must register: its behaviours in order, each as kind:name with the
// kind S (slave), M (master) or P (peer), and its protocol id, if it has one.
struct PortClass
{
    const char* name;
    std::function<std::unique_ptr<fab::Port>()> make;
    const char* protocolID;
    const char* behaviours;
};

template <class P>
std::unique_ptr<fab::Port> make()
{
    return std::make_unique<P>();
}

const PortClass portClasses[] = {
    {"Builtin__ControlProtocol_63", make<Builtin__ControlProtocol_63>, "VANTOR::Builtin.ControlProtocol",
     "S:configure S:init S:interconnect S:reset S:loadApplicationFile S:serializeState S:interrupt "
     "S:disconnect S:terminate S:populateVESKMap S:step S:getProperty S:bypass M:callSimEngine S:run S:stop "
     "P:idle M:quit S:setSimulationEngine M:message"},
    {"Builtin__AddressablePortProtocol_63", make<Builtin__AddressablePortProtocol_63>,
     "VANTOR::Builtin.AddressablePortProtocol", "S:mapRange S:mapDefault S:unmapRange"},
    {"PVBus_63", make<PVBus_63>, "VANTOR::pv.PVBus",
     "S:read S:write S:debugRead S:debugWrite M:busMapChanged S:discoverDownstreamChildDVMNodes "
     "M:discoverUpstreamParentDVMNodes M:aceSnoopRequest M:debugACESnoopRequest S:doReadAccess S:doWriteAccess"},
    {"PVDevice_63", make<PVDevice_63>, "VANTOR::pv.PVDevice",
     "S:read S:write S:debugRead S:debugWrite M:revokePrefetch"},
    {"PVBusSlaveControl_63", make<PVBusSlaveControl_63>, "",
     "S:setFillPattern S:setAccess S:getReadStorage S:getWriteStorage S:getRegionIterHandle S:getNextRegionInfo "
     "S:closeRegionIterHandle S:provideReadStorage S:provideReadStorageEx S:provideWriteStorage "
     "S:provideWriteStorageEx S:provideReadWriteStorage S:provideReadWriteStorageEx S:configure S:reset"},
    {"PVBusMapperControl_63", make<PVBusMapperControl_63>, "",
     "S:remap M:allBusMapChanging M:sendAllBusMapChangingToUpstreamPort S:handleDownstreamDVMMessageFromUpstream "
     "S:handleUpstreamDVMMessageFromDownstream M:getDVMNodesCanSendTo M:getMyArcIdentifier M:printDVMNodes "
     "S:handleSnoopRequest M:injectSnoopRequest M:reset"},
    {"Signal_63", make<Signal_63>, "VANTOR::fab.Signal", "P:setValue"},
    {"StateSignal_63", make<StateSignal_63>, "VANTOR::fab.StateSignal", "P:setValue P:getValue"},
    {"Value_63", make<Value_63>, "", "P:setValue"},
    {"Value_64_63", make<Value_64_63>, "", "P:setValue"},
    {"ValueState_63", make<ValueState_63>, "", "P:setValue P:getValue"},
    {"ClockSignal_63", make<ClockSignal_63>, "", "P:setClock P:getClock P:rateInHz P:currentTicks"},
    {"ClockRateControl_63", make<ClockRateControl_63>, "", "P:set P:set64"},
    {"TimerControl_63", make<TimerControl_63>, "", "S:cancel S:set S:isSet S:remaining"},
    {"TimerControl64_63", make<TimerControl64_63>, "", "S:cancel S:set S:isSet S:remaining"},
    {"TimerCallback_63", make<TimerCallback_63>, "", "P:signal"},
    {"TimerCallback64_63", make<TimerCallback64_63>, "", "P:signal"},
    {"SchedulerThreadControl_63", make<SchedulerThreadControl_63>, "", "S:waitTicks S:setupThread M:threadProc"},
    {"SchedulerThreadEventControl_63", make<SchedulerThreadEventControl_63>, "", "S:wait S:notify"},
    {"CounterInterface_63", make<CounterInterface_63>, "",
     "M:getCounterValue M:requestSignalUpdate S:signalUpdate S:setEnabled M:requestEventUpdate S:eventUpdate"},
    {"InstructionCount_63", make<InstructionCount_63>, "", "M:getValue M:getRunState"},
    {"MMC_Protocol_63", make<MMC_Protocol_63>, "", "S:cmd M:Rx S:Rx_rdy M:Tx S:Tx_done S:cmd_name"},
    {"FlashLoaderPort_63", make<FlashLoaderPort_63>, "", "S:loadFlashFile S:saveFlashFile"},
    {"PS2Data_63", make<PS2Data_63>, "", "P:setClockData P:getData P:putData"},
    {"KeyboardStatus_63", make<KeyboardStatus_63>, "", "S:keyDown S:keyUp"},
    {"MouseStatus_63", make<MouseStatus_63>, "", "S:mouseMove S:mouseButton"},
    {"SerialData_63", make<SerialData_63>, "", "P:dataTransmit P:dataReceive P:signalsSet P:signalsGet"},
    {"LCD_63", make<LCD_63>, "", "S:lock S:unlock S:update S:setPreferredLayout"},
    {"LCDLayoutInfo_63", make<LCDLayoutInfo_63>, "", "S:setLayoutInfo"},
    {"GUIPollCallback_63", make<GUIPollCallback_63>, "", "S:gui_callback"},
    {"VisEventRecorderProtocol_63", make<VisEventRecorderProtocol_63>, "",
     "S:getEvent S:putEvent S:registerVisRegion M:processEvents"},
};

char kindOf(fab::Connectable& connector)
{
    if (connector.asPeerConnector())
        return 'P';
    if (fab::DirectedConnectorBase* directed = connector.asDirectedConnector())
        return directed->getDirection() == fab::DirectedConnectorBase::Slave ? 'S' : 'M';
    return '?';
}

std::string registeredBehaviours(fab::Port& port)
{
    std::string text;
    for (const fab::Port::Entry& entry : port) {
        if (!text.empty())
            text += ' ';
        text += std::string(1, kindOf(*entry.second)) + ":" + entry.first;
    }
    return text;
}

TEST(PortClassCatalogue, ThePlatformHasThirtyOneDistinctPortClasses)
{
    std::set<std::string> names;
    for (const PortClass& portClass : portClasses)
        names.insert(portClass.name);
    EXPECT_EQ(names.size(), 31u);
    EXPECT_EQ(std::size(portClasses), 31u);
}

TEST(PortClassCatalogue, EachClassRegistersItsBehavioursInProtocolOrderUnderItsOwnConnectors)
{
    for (const PortClass& portClass : portClasses) {
        SCOPED_TRACE(portClass.name);
        std::unique_ptr<fab::Port> port = portClass.make();
        EXPECT_EQ(registeredBehaviours(*port), portClass.behaviours);
        for (const fab::Port::Entry& entry : *port) {
            EXPECT_EQ(entry.second->getParent(), port.get()) << entry.first;
            EXPECT_EQ(entry.second->getName(), entry.first);
        }
    }
}

TEST(PortClassCatalogue, OnlyTheSixProtocolsWithAnIdShowOneInTheirDump)
{
    int withID = 0;
    for (const PortClass& portClass : portClasses) {
        SCOPED_TRACE(portClass.name);
        std::unique_ptr<fab::Port> port = portClass.make();
        EXPECT_EQ(port->getProtocolID(), portClass.protocolID);
        testing::internal::CaptureStdout();
        port->dump();
        const std::string dump = testing::internal::GetCapturedStdout();
        const std::string idLine = std::string("ProtocolID : Protocol[") + portClass.protocolID + "]\n";
        EXPECT_EQ(dump.find("ProtocolID"), *portClass.protocolID ? dump.find(idLine) : std::string::npos) << dump;
        withID += *portClass.protocolID != 0;
    }
    EXPECT_EQ(withID, 6);
}

}  // namespace
