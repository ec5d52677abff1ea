#include "Platform/Generated/GeneratedComponent.h"

#include <cstdio>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/MTComponentWrapper.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr uint32_t DiagnosticsId = 0x10000000;

// The element index k of a register named "NAME[k]", or -1.
int registerArrayIndex(const char* name)
{
    const std::string text(name ? name : "");
    const size_t open = text.rfind('[');
    if (open == std::string::npos || text.empty() || text.back() != ']')
        return -1;
    try {
        return std::stoi(text.substr(open + 1));
    } catch (const std::exception&) {
        return -1;
    }
}

// Releases every factory of a list once, also when a child's construction throws.
struct FactoryList
{
    std::vector<fab::ComponentFactory*> factories;
    ~FactoryList()
    {
        for (fab::ComponentFactory* factory : factories)
            if (factory)
                factory->dereference();
    }
};

}  // namespace

GeneratedComponentBase::GeneratedComponentBase(const char* name, fab::SimulationContext* context,
                                               const fab::Params& params, const GeneratedDescription& description)
    : FabrionComponent(name, context, params, description.properties), describedBy(description)
{
    // Only the report of a property that does not parse matters here.
    fab::MTWrapperConfig config;
    fillOutMTWrapperConfig__(config);
}

GeneratedComponentBase::~GeneratedComponentBase()
{
    // A component destroyed without terminate would otherwise leave its debug target behind.
    freeVESKResources__();
}

std::string GeneratedComponentBase::className() const
{
    return std::string("Component__") + describedBy.componentName();
}

void GeneratedComponentBase::completeConstruction()
{
    readParameters();
    createChildren();
    bindControlBehaviours();
    bindDebugBehaviours();
    connect_controlports__();
    reset_resources__();
    add_abstractports__();
    wire_connectionmap__();
}

void GeneratedComponentBase::readParameters()
{
    for (const GeneratedParameter& parameter : describedBy.parameters) {
        const ParameterRecord& record = parameter.record;
        switch (record.dataType) {
        case vadedi::VESK_PARAM_STRING:
            parameter_write_string_func(record.id, GetParameterValue(params, record.name, record.defaultText));
            break;
        case vadedi::VESK_PARAM_BOOL: {
            const int64_t value = GetParameterValue(params, record.name, string2bool(record.defaultText)) ? 1 : 0;
            parameter_write_func(record.id, &value);
            break;
        }
        default: {
            const int64_t value =
                GetParameterValue(params, record.name, record.defaultValue, record.minValue, record.maxValue);
            parameter_write_func(record.id, &value);
            break;
        }
        }
    }
}

void GeneratedComponentBase::createChildren()
{
    // One factory per child type, all obtained before the first child is built: children
    // of one type name the same factory function.
    FactoryList list;
    std::vector<fab::ComponentFactory*> factoryOf;
    for (const GeneratedChild& child : describedBy.children) {
        fab::ComponentFactory* factory = nullptr;
        for (size_t earlier = 0; earlier < factoryOf.size() && !factory; ++earlier)
            if (describedBy.children[earlier].getFactory == child.getFactory)
                factory = factoryOf[earlier];
        if (!factory) {
            factory = child.getFactory();
            if (!factory)
                throw std::runtime_error(getHierarchicalName() + ": no factory for child '" + child.instance + "'");
            list.factories.push_back(factory);
        }
        factoryOf.push_back(factory);
    }
    for (size_t index = 0; index < describedBy.children.size(); ++index) {
        const GeneratedChild& description = describedBy.children[index];
        filters.push_back(description.makeFilter ? description.makeFilter() : nullptr);
        proxies.emplace_back();
        childControls.emplace_back(new Builtin__ControlProtocol_63);
        fab::Params childParams = params.getParamsFor(description.instance);
        if (description.fixValues)
            description.fixValues(*this, childParams);
        if (filters.back())
            filters.back()->applyDefaults(childParams);
        fab::ComponentBase* built = nullptr;
        try {
            built = factoryOf[index]->instantiate_parameter_logging(subcompHierName(description.instance),
                                                             simulationContext, childParams);
        } catch (const std::exception& failure) {
            throw std::runtime_error(getHierarchicalName() + ": child '" + description.instance +
                                     "' could not be built: " + failure.what());
        }
        if (!built)
            throw std::runtime_error(getHierarchicalName() + ": child '" + description.instance + "' was not built");
        children.push_back(built);
        add(built);
    }
}

void GeneratedComponentBase::bindControlBehaviours()
{
    using Self = GeneratedComponentBase;
    using fab::memberBinding;
    controlPort.configure.addBinding(memberBinding(this, &Self::control_port__configure));
    controlPort.init.addBinding(memberBinding(this, &Self::control_port__init));
    controlPort.interconnect.addBinding(memberBinding(this, &Self::interconnect));
    controlPort.reset.addBinding(memberBinding(this, &Self::control_port__reset));
    controlPort.loadApplicationFile.addBinding(memberBinding(this, &Self::loadApplicationFile));
    controlPort.serializeState.addBinding(memberBinding(this, &Self::control_port__serializeState));
    controlPort.disconnect.addBinding(memberBinding(this, &Self::disconnect));
    controlPort.terminate.addBinding(memberBinding(this, &Self::control_port__terminate));
    controlPort.populateVESKMap.addBinding(memberBinding(this, &Self::control_port__populateVESKMap));
    controlPort.step.addBinding(memberBinding(this, &Self::step));
    controlPort.getProperty.addBinding(memberBinding(this, &Self::control_port__getProperty));
    controlPort.bypass.addBinding(memberBinding(this, &Self::control_port__bypass));
    controlPort.run.addBinding(memberBinding(this, &Self::control_port__run));
    controlPort.stop.addBinding(memberBinding(this, &Self::control_port__stop));
    controlPort.idle.addBinding(memberBinding(this, &Self::control_port__idle));
    controlPort.setSimulationEngine.addBinding(memberBinding(this, &Self::control_port__setSimulationEngine));
    // quit, message and callSimEngine are calls the component makes upwards: bound here
    // they would answer the component's own messages and requests instead of its parent.
    fab::DirectedConnectorBase* const localOnly[] = {
        &controlPort.configure, &controlPort.init,           &controlPort.interconnect, &controlPort.reset,
        &controlPort.loadApplicationFile, &controlPort.serializeState, &controlPort.disconnect,
        &controlPort.terminate, &controlPort.populateVESKMap, &controlPort.step, &controlPort.getProperty};
    for (fab::DirectedConnectorBase* local : localOnly)
        local->setLocalOnly(true);
}

void GeneratedComponentBase::bindDebugBehaviours()
{
    using Self = GeneratedComponentBase;
    using fab::memberBinding;
    debugPort.GetProperty.addBinding(memberBinding(this, &Self::veskPort__GetProperty));
    debugPort.LoadApplicationFile.addBinding(memberBinding(this, &Self::veskPort__LoadApplicationFile));
    debugPort.GetApplicationsAndCommandLineParams.addBinding(
        memberBinding(this, &Self::veskPort__GetApplicationsAndCommandLineParams));
}

void GeneratedComponentBase::connect_controlports__()
{
    for (size_t index = 0; index < children.size(); ++index)
        childControls[index]->connectTo(children[index]->findPort("$control"), fab::EdgeLabelPtr());
}

template <class Call>
void GeneratedComponentBase::forEachChildControl(Call call)
{
    for (size_t index = 0; index < childControls.size(); ++index)
        call(*childControls[index], index);
}

template <class Connector, class... Arguments>
void GeneratedComponentBase::forwardToChildren(Connector Builtin__ControlProtocol_63::*behaviour,
                                               const Arguments&... arguments)
{
    for (auto& control : childControls) {
        Connector& connector = (*control).*behaviour;
        if (!connector.empty())
            connector(arguments...);
    }
}

// ---------------------------------------------------------------------------------------
// Parameters

uint32_t GeneratedComponentBase::paramNameToParamAccessFuncID(const std::string& name) const
{
    if (name.empty())
        return 0xFFFFFFFF;
    for (const GeneratedParameter& parameter : describedBy.parameters)
        if (name == parameter.record.name)
            return parameter.record.id;
    return 0;
}

void GeneratedComponentBase::printUndefinedId(const char* function, unsigned id) const
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", id);
    fab::MessageStream(STDOUT_FILENO) << "error: " << className() << "::" << function << ": undefined parameter id '"
                                      << hex << "'\n";
}

int GeneratedComponentBase::parameter_read_func(unsigned id, int64_t* value)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    const GeneratedParameter* parameter = describedBy.findParameter(id);
    if (!parameter || !parameter->access.readInt) {
        printUndefinedId("parameter_read_func", id);
        return vadedi::VESK_STATUS_GeneralError;
    }
    *value = parameter->access.readInt(*this);
    return vadedi::VESK_STATUS_OK;
}

int GeneratedComponentBase::parameter_write_func(unsigned id, const int64_t* value)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    const GeneratedParameter* parameter = describedBy.findParameter(id);
    if (!parameter || !parameter->access.writeInt) {
        printUndefinedId("parameter_write_func", id);
        return vadedi::VESK_STATUS_GeneralError;
    }
    parameter->access.writeInt(*this, *value);
    return vadedi::VESK_STATUS_OK;
}

int GeneratedComponentBase::parameter_read_string_func(unsigned id, std::string& value)
{
    const GeneratedParameter* parameter = describedBy.findParameter(id);
    if (!parameter || !parameter->access.readText) {
        printUndefinedId("parameter_read_string_func", id);
        return vadedi::VESK_STATUS_GeneralError;
    }
    value = parameter->access.readText(*this);
    return vadedi::VESK_STATUS_OK;
}

int GeneratedComponentBase::parameter_write_string_func(unsigned id, const std::string& value)
{
    const GeneratedParameter* parameter = describedBy.findParameter(id);
    if (!parameter || !parameter->access.writeText) {
        printUndefinedId("parameter_write_string_func", id);
        return vadedi::VESK_STATUS_GeneralError;
    }
    parameter->access.writeText(*this, value);
    return vadedi::VESK_STATUS_OK;
}

bool GeneratedComponentBase::ForwardParameterValueToSubcomponent(VESKParameterProxy* proxy, const char* name,
                                                                  int64_t value, const char* text)
{
    if (!proxy)
        return false;
    vadedi::VESKParameterInfo_t info;
    if (proxy->VESKGetParameterInfo(name, &info) != vadedi::VESK_STATUS_OK)
        return false;
    vadedi::VESKParameterValue_t update{};
    update.parameterID = info.id;
    update.dataType = info.dataType;
    update.intValue = value;
    vadedi::AssignString(update.stringValue, text, sizeof update.stringValue);
    vadedi::VESKFactoryErrorMessage_t error{};
    return proxy->VESKSetParameters(1, &update, &error) == vadedi::VESK_STATUS_OK;
}

// ---------------------------------------------------------------------------------------
// Control port

void GeneratedComponentBase::control_port__configure(const fab::Params& configuration)
{
    forEachChildControl([&](Builtin__ControlProtocol_63& control, size_t index) {
        if (!control.configure.empty())
            control.configure(configuration.getParamsFor(describedBy.children[index].instance));
    });
    if (!debugTarget) {
        debugTarget = makeDebugTarget(simulationContext ? simulationContext->getSimulationEngine() : nullptr);
        buildDebugInfoWithMetaData__();
        debugTarget->getVESKPort().connectTo(debugPort, fab::EdgeLabelPtr());
    }
    fab::VESKMap discarded;
    control_port__populateVESKMap(discarded, "");
    debugTarget->EnableSubComponentVESKImport();
}

void GeneratedComponentBase::control_port__init()
{
    dontBufferMessages__();
    init();
}

void GeneratedComponentBase::control_port__reset(int level)
{
    drainBufferedMessages__(false);
    if (priorErrors)
        message("Shutting down due to prior errors.", FatalSeverity);
    reset_resources__();
    reset(level);
}

void GeneratedComponentBase::control_port__serializeState(const char* name, cp::SerializationInterface* serializer)
{
    serializeState(name, serializer);
}

void GeneratedComponentBase::control_port__terminate()
{
    terminate();
    freeVESKResources__();
}

void GeneratedComponentBase::control_port__populateVESKMap(fab::VESKMap& map, const std::string& prefix)
{
    // A map built before configure holds no debug targets yet: it is built again once
    // there is one, and kept from then on.
    const auto own = ownVESKMap.find(getName());
    if (own == ownVESKMap.end() || (!own->second && debugTarget)) {
        ownVESKMap.clear();
        ownVESKMap[getName()] = debugTarget;
        forEachChildControl([&](Builtin__ControlProtocol_63& control, size_t index) {
            fab::VESKMap childMap;
            if (!control.populateVESKMap.empty())
                control.populateVESKMap(childMap, "");
            insertVESKMap__(instancePrefix, childMap);
            if (!filters[index])
                return;
            if (vadedi::VESK* vesk = obtainVESK__(describedBy.children[index].instance, childMap))
                proxies[index].reset(new VESKParameterProxy(vesk, filters[index]));
        });
    }
    fab::component_detail::copyVESKEntries(ownVESKMap, map, prefix);
}

std::string GeneratedComponentBase::control_port__getProperty(const std::string& key)
{
    const auto property = properties.find(key);
    return property == properties.end() ? std::string() : property->second;
}

// ---------------------------------------------------------------------------------------
// Debug port

vadedi::VESKReturn_t GeneratedComponentBase::veskPort__GetProperty(const std::string& key, std::string& value)
{
    const auto property = properties.find(key);
    value = property == properties.end() ? std::string() : property->second;
    return property == properties.end() ? vadedi::VESK_STATUS_GeneralError : vadedi::VESK_STATUS_OK;
}

void GeneratedComponentBase::veskPort__LoadApplicationFile(const std::string& file)
{
    loadApplicationFile(file);
    applications[file] = std::string();
}

void GeneratedComponentBase::veskPort__GetApplicationsAndCommandLineParams(std::map<std::string, std::string>& out)
{
    out = applications;
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void GeneratedComponentBase::init()
{
    forwardToChildren(&Builtin__ControlProtocol_63::init);
}

void GeneratedComponentBase::interconnect()
{
    forwardToChildren(&Builtin__ControlProtocol_63::interconnect);
}

void GeneratedComponentBase::reset(int level)
{
    const bool traced = (describedBy.options & TraceReset) && diagnosticsLevel() > 3;
    if (traced) {
        trace("::reset() enter");
        trace("::reset() about to trigger composition.reset()");
    }
    forwardToChildren(&Builtin__ControlProtocol_63::reset, level);
    if (traced)
        trace("::reset() leave");
}

void GeneratedComponentBase::loadApplicationFile(const std::string& file)
{
    forwardToChildren(&Builtin__ControlProtocol_63::loadApplicationFile, file);
}

void GeneratedComponentBase::disconnect()
{
    forwardToChildren(&Builtin__ControlProtocol_63::disconnect);
}

void GeneratedComponentBase::step()
{
    forwardToChildren(&Builtin__ControlProtocol_63::step);
}

void GeneratedComponentBase::terminate()
{
    forwardToChildren(&Builtin__ControlProtocol_63::terminate);
}

// ---------------------------------------------------------------------------------------
// Debug map, tables and registers

vadedi::VESK* GeneratedComponentBase::obtainVESK__(const std::string& name, fab::VESKMap& map)
{
    const auto entry = map.find(name);
    if (entry == map.end() || !entry->second)
        return nullptr;
    return static_cast<vadedi::VESK*>(entry->second->ObtainInterface("vadedi.VESK2", 0, nullptr));
}

void GeneratedComponentBase::insertVESKMap__(const std::string& prefix, const fab::VESKMap& map)
{
    for (const auto& entry : map)
        ownVESKMap[prefix + entry.first] = entry.second;
}

void GeneratedComponentBase::freeVESKResources__()
{
    for (auto& proxy : proxies)
        proxy.reset();
    delete debugTarget;
    debugTarget = nullptr;
    // The entries point at the target just freed and at the children's.
    ownVESKMap.clear();
    // A debugger's event streams on the instance end with it, while the component's trace
    // sources they are subscribed to still live.
    quentaInstance.reset();
}

void GeneratedComponentBase::buildDebugInfoWithMetaData__()
{
    using fab::VESKBase;
    std::vector<VESKBase::RegInfo> registers;
    std::vector<VESKBase::RegInfoInstanceSpecific> instances;
    for (const GeneratedRegister& description : describedBy.registers) {
        VESKBase::RegInfo info{};
        info.name = description.name;
        info.groups = "Default";
        info.regId = description.offset;
        info.bitsWide = description.bits;
        info.display = vadedi::VESK_REGTYPE_HEX;
        info.description = description.description;
        info.attribute = description.attribute;
        info.hasInstanceSpecific = true;
        info.parentRegId = -1;
        const int element = registerArrayIndex(description.name);
        info.dwarfIndex = element >= 1 ? element - 1 : -1;
        registers.push_back(info);
        VESKBase::RegInfoInstanceSpecific instance{};
        instance.variable = description.storage ? description.storage(*this) : nullptr;
        instance.readById = fastdelegate::MakeDelegate(this, &GeneratedComponentBase::debug_read);
        instance.writeById = description.writable
                                 ? fastdelegate::MakeDelegate(this, &GeneratedComponentBase::debug_write)
                                 : fastdelegate::MakeDelegate(this, &GeneratedComponentBase::write_no_effect);
        instances.push_back(instance);
    }
    VESKBase::RegInfo features{};
    features.name = "ETFR";
    features.groups = "ExtendedTargetFeatureRegisterGroup";
    features.regId = 1;
    features.bitsWide = 0;
    features.display = vadedi::VESK_REGTYPE_STRING;
    features.description = "Extended Target Features";
    features.attribute = vadedi::VESK_REG_READ_ONLY;
    features.hasSideEffects = true;
    features.hasInstanceSpecific = true;
    features.parentRegId = -1;
    features.dwarfIndex = -1;
    registers.push_back(features);
    VESKBase::RegInfoInstanceSpecific featureInstance{};
    featureInstance.readStringById = fastdelegate::MakeDelegate(this, &GeneratedComponentBase::GetExtendedTargetFeatures__);
    instances.push_back(featureInstance);
    registers.push_back(VESKBase::RegInfo{});
    instances.push_back(VESKBase::RegInfoInstanceSpecific{});

    std::vector<VESKBase::ParamInfo> parameters;
    for (const GeneratedParameter& parameter : describedBy.parameters) {
        VESKBase::ParamInfo info{};
        info.id = parameter.record.id;
        if (parameter.access.readText) {
            info.readString = fastdelegate::MakeDelegate(this, &GeneratedComponentBase::parameter_read_string_func);
            info.writeString = fastdelegate::MakeDelegate(this, &GeneratedComponentBase::parameter_write_string_func);
        } else {
            info.readInt = fastdelegate::MakeDelegate(this, &GeneratedComponentBase::parameter_read_func);
            info.writeInt = fastdelegate::MakeDelegate(this, &GeneratedComponentBase::parameter_write_func);
        }
        parameters.push_back(info);
    }
    parameters.push_back(VESKBase::ParamInfo{});
    // The full records are only needed while the debug target takes its copies of them:
    // kept for the whole run they would cost some 3 kB per parameter of every instance.
    parameterDescriptions.reserve(describedBy.parameters.size());
    for (const GeneratedParameter& parameter : describedBy.parameters)
        parameterDescriptions.push_back(parameter.record.info());
    buildDebugInfo__(registers.data(), static_cast<unsigned>(registers.size() - 1), instances.data(),
                     static_cast<unsigned>(instances.size()), parameters.data(),
                     static_cast<unsigned>(parameters.size()));
    std::vector<vadedi::VESKParameterInfo_t>().swap(parameterDescriptions);
}

int GeneratedComponentBase::GetExtendedTargetFeatures__(unsigned, std::string& text, bool)
{
    text = extendedTargetFeatures;
    return vadedi::VESK_STATUS_OK;
}

int GeneratedComponentBase::debug_read(unsigned id, uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    *value = 0;
    for (const GeneratedRegister& description : describedBy.registers)
        if (description.offset == id && description.storage)
            *value = *description.storage(*this);
    return vadedi::VESK_STATUS_OK;
}

int GeneratedComponentBase::debug_write(unsigned id, const uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    for (const GeneratedRegister& description : describedBy.registers)
        if (description.offset == id && description.storage)
            *description.storage(*this) = static_cast<uint32_t>(*value);
    return vadedi::VESK_STATUS_OK;
}

int GeneratedComponentBase::write_no_effect(unsigned id, const uint64_t*, bool)
{
    std::ostringstream text;
    text << getInstancePath() << ": Write access error: Read only register - 0x" << std::hex << id << "\n";
    message(text.str(), WarningSeverity);
    return vadedi::VESK_STATUS_OK;
}

void GeneratedComponentBase::reset_resources__()
{
    const bool zero = (describedBy.options & ZeroRegisterWordsOnReset) != 0;
    for (const GeneratedRegister& description : describedBy.registers)
        if (description.storage)
            *description.storage(*this) = zero ? 0 : description.resetValue;
}

// ---------------------------------------------------------------------------------------
// Simulation control and helpers

void GeneratedComponentBase::simHalt()
{
    if (debugTarget)
        debugTarget->StopSimulation();
}

void GeneratedComponentBase::simRun()
{
    if (debugTarget)
        debugTarget->VESKExecContinue();
}

bool GeneratedComponentBase::simIsRunning()
{
    uint32_t mode = 0;
    return debugTarget && debugTarget->VESKExecGetMode(&mode) == vadedi::VESK_STATUS_OK && mode != 0;
}

void GeneratedComponentBase::simReset(int level)
{
    if (debugTarget)
        debugTarget->VESKExecReset(static_cast<uint32_t>(level));
}

void GeneratedComponentBase::mapRange(size_t decoder, uint64_t start, uint64_t end, uint64_t targetStart,
                                      uint64_t targetEnd, fab::Port& target)
{
    if (!addressMapControl)
        addressMapControl.reset(new Builtin__AddressablePortProtocol_63);
    addressMapControl->setName("tmp_addressmap_control");
    fab::Port& range = childPort(decoder, "pvbus_m_range");
    addressMapControl->connectTo(range, fab::EdgeLabelPtr());
    fab::Port* window = addressMapControl->mapRange(start, end, targetStart, targetEnd);
    if (window)
        window->connectTo(target, fab::EdgeLabelPtr());
    else
        message(ErrorSeverity, "%s: decoder '%s' opened no window for 0x%llx..0x%llx\n", getInstancePath().c_str(),
                describedBy.children[decoder].instance, static_cast<unsigned long long>(start),
                static_cast<unsigned long long>(end));
    addressMapControl->disconnectFrom(range);
}

int64_t GeneratedComponentBase::diagnosticsLevel() const
{
    const GeneratedParameter* diagnostics = describedBy.findParameter(DiagnosticsId);
    return diagnostics && diagnostics->access.readInt ? diagnostics->access.readInt(*this) : 0;
}

void GeneratedComponentBase::trace(const std::string& text) const
{
    fab::MessageStream(STDOUT_FILENO) << getInstancePath() << text << "\n";
}

}  // namespace IoT_Halvane_2400_NMS
