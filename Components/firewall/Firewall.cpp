#include "Components/firewall/Firewall.h"

#include "Components/firewall/FirewallVESK.h"
#include "Framework/Bus/Logging/PVBusLogger.h"
#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/PublishPortArray.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/GeneratedComponentTables.h"

namespace Firewall_ns {

namespace {

using FirewallComponent_ns::FirewallComponent;

constexpr uint32_t RegisterBytes = 4;

// The sources' texts, in member order.
const FirewallTraceText traceTexts[] = {
    {"ArchMsg.Info.RegisterRead",
     "Register read.\nDISPLAY %{NSECURE:(S|NS)} register read at %{OFFSET}, returns %{DATA}",
     {"OFFSET", "Register access offset", "NSECURE", "True when the access is not a secure access", "DATA",
      "The data returned by the component"}},
    {"ArchMsg.Info.ReadInReset", "Register read during reset.\nDISPLAY %{NSECURE:(S|NS)} read at %{OFFSET} attempted during reset",
     {"OFFSET", "Access offset", "NSECURE", "True when the access is not a secure access"}},
    {"ArchMsg.Info.IgnoredRead",
     "Register read in reserved area.\nDISPLAY %{NSECURE:(S|NS)} read at %{OFFSET} attempted, ignored: reserved area.",
     {"OFFSET", "Access offset", "NSECURE", "True when the access is not a secure access"}},
    {"ArchMsg.Info.ReadFromWriteOnlyRegister",
     "Register read of write only register.\nDISPLAY %{NSECURE:(S|NS)} read at %{OFFSET} attempted, ignored: "
     "write-only register.",
     {"OFFSET", "Access offset", "NSECURE", "True when the access is not a secure access"}},
    {"ArchMsg.Info.RegisterWrite", "Register write.\nDISPLAY %{NSECURE:(S|NS)} register write of %{DATA} to %{OFFSET}",
     {"OFFSET", "Register access offset", "NSECURE", "True when the access is not a secure access", "DATA",
      "The data written to the register"}},
    {"ArchMsg.Info.WriteInReset",
     "Register write during reset.\nDISPLAY %{NSECURE:(S|NS)} write of %{DATA} to %{OFFSET} attempted during reset",
     {"OFFSET", "Access offset", "DATA", "The data written to the address", "NSECURE",
      "True when the access is not a secure access"}},
    {"ArchMsg.Info.IgnoredWrite",
     "Register write in reserved area.\nDISPLAY %{NSECURE:(S|NS)} write of %{DATA} to %{OFFSET} attempted, ignored: "
     "reserved area.",
     {"OFFSET", "Access offset", "DATA", "The data written to the address", "NSECURE",
      "True when the access is not a secure access"}},
    {"ArchMsg.Info.WriteToReadOnlyRegister",
     "Register write of read only register.\nDISPLAY %{NSECURE:(S|NS)} write of %{DATA} to %{OFFSET} attempted, "
     "ignored: read-only register.",
     {"OFFSET", "Access offset", "DATA", "The data written to the address", "NSECURE",
      "True when the access is not a secure access"}},
    {"ArchMsg.Info.UnalignedAccessRegister",
     "Unaligned access to register.\nDISPLAY unaligned %{WRITE:(W|R)} access to  %{NSECURE:(S|NS)} %{OFFSET} "
     "attempted.",
     {"OFFSET", "Access offset", "WRITE", "Write access", "NSECURE", "True when the access is not a secure access"}},
    {"ArchMsg.Info.Initialised", "Initialised.\nDISPLAY Initialised.", {}},
    {"ArchMsg.Info.Resetting", "Resetting.\nDISPLAY Resetting.", {}},
};

fab::TargetInfo firewallTarget()
{
    static const vadedi::VESKTargetInfo_t target(0, "Firewall", "", IoT_Halvane_2400_NMS::ReleaseVersionText,
                                                 "Firewall Controller IP", "SystemIP", FirewallParameterCount, false,
                                                 0, "", 0, "", false);
    static const std::array<vadedi::VESKParameterInfo_t, FirewallParameterCount> parameters = [] {
        std::array<vadedi::VESKParameterInfo_t, FirewallParameterCount> infos;
        for (unsigned i = 0; i < FirewallParameterCount; ++i)
            infos[i] = publishedInfo(firewallParameters()[i]);
        return infos;
    }();
    fab::TargetInfo info;
    info.targetInfo = &target;
    info.parameterCount = FirewallParameterCount;
    info.parameterInfo = parameters.data();
    return info;
}

template <class Factory>
fab::ComponentBase* instantiateChild(Factory* factory, const std::string& name, fab::SimulationContext* context,
                                     const fab::Params& params)
{
    fab::ComponentBase* child = factory->instantiate(name, context, params);
    factory->dereference();
    return child;
}

}  // namespace

FirewallTrace::FirewallTrace()
    : registerRead(traceTexts[0]),
      readInReset(traceTexts[1]),
      ignoredRead(traceTexts[2]),
      readFromWriteOnlyRegister(traceTexts[3]),
      registerWrite(traceTexts[4]),
      writeInReset(traceTexts[5]),
      ignoredWrite(traceTexts[6]),
      writeToReadOnlyRegister(traceTexts[7]),
      unalignedAccessRegister(traceTexts[8]),
      initialised(traceTexts[9]),
      resetting(traceTexts[10])
{
}

std::array<std::pair<trace_source_details::base*, fab::EventSourceBase*>, 11> FirewallTrace::inRegistrationOrder()
{
    return {{{&registerRead, &registerRead},
             {&readInReset, &readInReset},
             {&ignoredRead, &ignoredRead},
             {&readFromWriteOnlyRegister, &readFromWriteOnlyRegister},
             {&registerWrite, &registerWrite},
             {&writeInReset, &writeInReset},
             {&ignoredWrite, &ignoredWrite},
             {&writeToReadOnlyRegister, &writeToReadOnlyRegister},
             {&initialised, &initialised},
             {&resetting, &resetting},
             {&unalignedAccessRegister, &unalignedAccessRegister}}};
}

// ---------------------------------------------------------------------------------------
// Construction

Firewall::Firewall(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : fab::Component(name, context)
{
    irq_signal.setValue(fab::Signal::Clear);
    irq_signal_tamper.setValue(fab::Signal::Clear);
    publishPorts();
    buildProgrammingInterface();
    for (unsigned n = 0; n < FirewallComponentCount; ++n)
        buildComponent(n, params);
    debug_view = std::make_unique<Firewall_VESK>(this, context);
    addVESK("", debug_view.get());
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
    register_trace_sources();
    trace.initialised.fire();
}

Firewall::~Firewall()
{
    removeVESK("");
}

void Firewall::publishPorts()
{
    using fab::memberBinding;
    reset_signal.setValue.addBinding(memberBinding(this, &Firewall::setValueReset));
    lockdown.setValue.addBinding(memberBinding(this, &Firewall::setLockStatus));
    publishSlavePort("reset_signal", reset_signal);
    publishMasterPort("irq_signal", irq_signal);
    publishMasterPort("irq_signal_tamper", irq_signal_tamper);
    publishSlavePort("lockdown", lockdown);
    fab::publishPortArray(*this, "pvbus_component_s", pvbus_component_s);
    fab::publishPortArray(*this, "pvbus_component_m", pvbus_component_m);
}

void Firewall::buildProgrammingInterface()
{
    publishSlavePort("pvbus_program_iface", pvbus_program_iface);
    pv::BusSlave* slave = PVBusSlave_Create("bus_slave", simulationContext, ProgrammingWindowSize, pv::ACCESS_64_BITS);
    add(slave);
    slave->getDevice().connectTo(programming, fab::EdgeLabelPtr());
    pvbus_program_iface.connectTo(slave->getBusPort(), fab::EdgeLabelPtr());
    using fab::memberBinding;
    programming.read.addBinding(memberBinding(this, &Firewall::readMemoryMappedReg));
    programming.write.addBinding(memberBinding(this, &Firewall::writeMemoryMappedReg));
    programming.debugRead.addBinding(memberBinding(this, &Firewall::debugRead));
    programming.debugWrite.addBinding(memberBinding(this, &Firewall::debugWrite));
}

void Firewall::buildComponent(unsigned n, const fab::Params& params)
{
    const std::string loggerName = "BusLogger" + std::to_string(n);
    fab::ComponentBase* logger =
        instantiateChild(PVBusLogger_GetFactory(), subcompHierName(loggerName), simulationContext,
                         params.getParamsFor(loggerName));
    add(logger);
    // A component passes an access downstream or nowhere: its mapper has one output.
    const std::string mapperName = "BusMapper" + std::to_string(n);
    fab::ComponentBase* mapper =
        instantiateChild(PVBusModifier_GetFactory(), subcompHierName(mapperName), simulationContext,
                         params.getParamsFor(mapperName));
    add(mapper);

    const FirewallDefault config(uint8_t(n), params, this);
    if (n == 0)
        controller.init(config, &irq_signal, &irq_signal_tamper);
    components[n].init(config, &controller.getInterruptInterface(), &controller.getLockdownInterface());

    publishMasterPort("pvbus_m" + std::to_string(n), pvbus_component_m[n]);
    publishSlavePort("pvbus_s" + std::to_string(n), pvbus_component_s[n]);
    pvbus_component_s[n].connectTo(logger->findPort("pvbus_s"), fab::EdgeLabelPtr());
    logger->findPort("pvbus_m").connectTo(mapper->findPort("pvbus_s"), fab::EdgeLabelPtr());
    mapper->findPort("pvbus_m").connectTo(pvbus_component_m[n], fab::EdgeLabelPtr());
    mapper->findPort("control").connectTo(components[n].getMapperControl(), fab::EdgeLabelPtr());
}

void Firewall::register_trace_sources()
{
    auto* tracing = dynamic_cast<fab::ComponentTrace*>(debug_view->ObtainInterface(
        fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr));
    for (const auto& source : trace.inRegistrationOrder()) {
        source.first->init();
        if (tracing)
            tracing->RegisterTraceSource(source.second);
    }
}

// ---------------------------------------------------------------------------------------
// The programming interface

FirewallComponent* Firewall::componentAt(uint32_t offset)
{
    const uint32_t n = offset / FirewallComponent::FrameSize;
    return n < FirewallComponentCount ? &components[n] : nullptr;
}

bool Firewall::readReg(uint32_t offset, bool secure, uint32_t* value)
{
    FirewallComponent* component = componentAt(offset);
    if (!component)
        return false;
    const uint32_t relative = offset - component->frameStart();
    // Frame 0's offsets belong to the controller or to component 0, never to both.
    const bool controllerHolds = relative == offset && FirewallController_ns::register_map_controller_t::decodes(offset);
    *value = controllerHolds ? controller.getRegisterMap().read(offset, secure)
                             : component->getRegisterMap().read(relative, secure);
    trace.registerRead.fire(uint64_t(relative), !secure, *value);
    return true;
}

bool Firewall::writeReg(uint32_t offset, bool secure, uint32_t value)
{
    FirewallComponent* component = componentAt(offset);
    if (!component)
        return false;
    const uint32_t relative = offset - component->frameStart();
    trace.registerWrite.fire(uint64_t(relative), !secure, value);
    if (relative == offset && controller.getRegisterMap().write(offset, value, secure))
        return true;
    return component->getRegisterMap().write(relative, value, secure);
}

bool Firewall::wellShaped(const pv::Transaction& transaction, bool write)
{
    const bool nonSecure = transaction.attributes && transaction.isNonSecure();
    if (transaction.getAccessByteWidth() == RegisterBytes && transaction.address % RegisterBytes == 0)
        return true;
    trace.unalignedAccessRegister.fire(uint64_t(transaction.address), write, nonSecure);
    controller.getInterruptInterface().generateConfigurationAccessError(0, !nonSecure);
    return false;
}

pv::Tx_Result Firewall::answer(bool accepted)
{
    return accepted || !controller.getRegisterMap().error_response() ? pv::Tx_Result::OK : pv::Tx_Result::ABORT;
}

pv::Tx_Result Firewall::readMemoryMappedReg(pv::ReadTransaction transaction)
{
    if (!wellShaped(transaction, false))
        return pv::Tx_Result::ABORT;
    const bool secure = !(transaction.attributes && transaction.isNonSecure());
    uint32_t value = 0;
    const bool found = readReg(uint32_t(transaction.address), secure, &value);
    if (!found) {
        controller.getInterruptInterface().generateConfigurationAccessError(0, secure);
        if (controller.getRegisterMap().error_response())
            return pv::Tx_Result::ABORT;
    }
    transaction.setReturnData(value);
    return pv::Tx_Result::OK;
}

pv::Tx_Result Firewall::writeMemoryMappedReg(pv::WriteTransaction transaction)
{
    if (!wellShaped(transaction, true))
        return pv::Tx_Result::ABORT;
    const bool secure = !(transaction.attributes && transaction.isNonSecure());
    const bool accepted = writeReg(uint32_t(transaction.address), secure, transaction.getData<uint32_t>());
    if (!accepted)
        controller.getInterruptInterface().generateConfigurationAccessError(0, secure);
    return answer(accepted);
}

pv::Tx_Result Firewall::debugRead(pv::ReadTransaction transaction)
{
    return readMemoryMappedReg(transaction);
}

pv::Tx_Result Firewall::debugWrite(pv::WriteTransaction transaction)
{
    return writeMemoryMappedReg(transaction);
}

// ---------------------------------------------------------------------------------------
// Signals

void Firewall::setValueReset(fab::Signal::State state)
{
    if (state != fab::Signal::Set)
        return;
    trace.resetting.fire();
    for (unsigned n = 0; n < FirewallComponentCount; ++n)
        components[n].resetLock(uint8_t(n));
    controller.getRegisterMap().fc_reset();
    irq_signal.setValue(fab::Signal::Clear);
    irq_signal_tamper.setValue(fab::Signal::Clear);
}

void Firewall::setLockStatus(fab::Signal::State state)
{
    controller.setLockdownInterface(state == fab::Signal::Set);
}

// ---------------------------------------------------------------------------------------
// Factory

FirewallFactory::FirewallFactory() : fab::PLComponentFactory(firewallTarget()) {}

fab::ComponentBase* FirewallFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                 const fab::Params& params)
{
    return new Firewall(name, context, params);
}

}  // namespace Firewall_ns

Firewall_ns::FirewallFactory* Firewall_GetFactory()
{
    return new Firewall_ns::FirewallFactory;
}
