#include "Framework/Components/Core/FabrionComponent.h"

#include <cstdarg>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Text/PlFunctionLikeParser.h"
#include "Framework/Base/Text/PlPrintfHelper.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Debug/SVESK.h"
#include "Framework/Debug/SimExecutionControlProtocol.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace fab {

using component_detail::localNameOf;
using component_detail::pathOf;
using component_detail::printMessageLocally;

namespace {

constexpr int ErrorSeverity = -1;
constexpr int FatalSeverity = -2;

using ParsedItems = std::vector<pl::FunctionLikeParser::item_t>;

// A line that puts a caret under byte `offset` of a text printed after four blanks.
std::string caretLine(size_t offset)
{
    return "    " + std::string(offset, ' ') + "^--- HERE\n";
}

// Parses `text` as name(arg, ...) entries; false with the parser's report in `report`.
bool parseSimpleForms(const std::string& text, ParsedItems& items, std::string& report)
{
    std::ostringstream parserReport;
    const bool parsed = pl::FunctionLikeParser::parse_as_simple_form(text, items, &parserReport).first;
    report = parserReport.str();
    return parsed;
}

MTWrapperConfig::item_t configItemOf(const pl::FunctionLikeParser::item_t& parsed)
{
    MTWrapperConfig::item_t item{parsed.name, parsed.name_start, {}};
    for (const auto& argument : parsed.arguments)
        item.arguments.push_back({argument.text, argument.start});
    return item;
}

// The instance properties copied from the component's, as texts.
struct PropertyCopy
{
    const char* property;
    const char* instanceProperty;
};
constexpr PropertyCopy TextProperties[] = {
    {"component_name", "componentName"},       {"component_type", "componentType"},
    {"version", "version"},                    {"description", "description"},
    {"documentation_file", "documentationFile"}, {"loadfile_extension", "loadfileExtension"},
};

}  // namespace

FabrionComponent::FabrionComponent(const char* name, SimulationContext* context, const Params& params,
                                   const property_value_pair_t* properties)
    : ComponentWithPorts(localNameOf(name ? name : "")),
      simulationContext(context),
      params(params),
      instancePrefix(getName() + "."),
      hierarchicalName(pathOf(name ? name : "")),
      formatBuffer(new pl::PlPrintfHelper)
{
    // Each component passes the collection on to its children itself.
    controlPort.populateVESKMap.setLocalOnly(true);
    publishSlavePort("$control", controlPort);
    for (const property_value_pair_t* entry = properties; entry && entry->key; ++entry) {
        const char* value = entry->value ? entry->value : "";
        this->properties[entry->key] = entry->length ? std::string(value, entry->length) : std::string(value);
    }
}

FabrionComponent::~FabrionComponent() = default;

void FabrionComponent::connectControlPorts(ComponentBase* child)
{
    childControls.join(controlPort, child->findPort("$control"));
}

void FabrionComponent::disconnectControlPorts(ComponentBase* child)
{
    childControls.leave(controlPort, child->findPort("$control"));
}

void FabrionComponent::populateChildControlPort(VESKMap& map, const std::string& prefix)
{
    childControls.collect(map, getName().empty() ? prefix : getName() + ".");
}

void FabrionComponent::serializeState(const char*, cp::SerializationInterface*)
{
    message(ErrorSeverity, "%s : component needs serialization, but it hasn't been implemented yet!\n",
            getName().c_str());
}

std::string FabrionComponent::getInstancePath() const
{
    const size_t dot = hierarchicalName.find('.');
    return dot == std::string::npos ? hierarchicalName : hierarchicalName.substr(dot + 1);
}

long FabrionComponent::GetParameterValue(const Params& params, const std::string& name, long defaultValue, long min,
                                         long max)
{
    long value = params.get(name).empty() ? defaultValue : static_cast<long>(Params::ConstParamRef(params, name));
    if (max >= min)
        value = value < min ? min : value > max ? max : value;
    return value;
}

bool FabrionComponent::GetParameterValue(const Params& params, const std::string& name, bool defaultValue)
{
    return params.getWithDefault(name, defaultValue);
}

std::string FabrionComponent::GetParameterValue(const Params& params, const std::string& name,
                                                const std::string& defaultValue)
{
    return params.getWithDefault(name, defaultValue);
}

std::string FabrionComponent::GetParameterValue(const Params& params, const std::string& name,
                                                const char* defaultValue)
{
    return GetParameterValue(params, name, std::string(defaultValue ? defaultValue : ""));
}

void FabrionComponent::message(const std::string& text, int severity)
{
    if (buffering || !messageBound()) {
        if (severity != FatalSeverity) {
            bufferedMessages.emplace_back(text, severity);
            return;
        }
        drainBufferedMessages__(true);
        writeMessage(STDOUT_FILENO, "FATAL ERROR: " + text + "\n");
        std::abort();
    }
    forwardHeldMessages(false);
    controlPort.message(text, severity);
}

void FabrionComponent::message(int severity, const char* format, ...)
{
    formatBuffer->clear();
    va_list arguments;
    va_start(arguments, format);
    formatBuffer->vprintf(format, arguments);
    va_end(arguments);
    message(std::string(formatBuffer->c_str()), severity);
}

void FabrionComponent::forwardHeldMessages(bool print)
{
    // A receiver may send further messages; they are held anew, not lost.
    std::vector<std::pair<std::string, int>> held;
    held.swap(bufferedMessages);
    for (const auto& entry : held) {
        const bool bound = messageBound();
        if (bound)
            controlPort.message(entry.first, entry.second);
        // With nobody to take it, a message is printed rather than dropped.
        if (print || !bound)
            printMessageLocally(entry.first, entry.second);
    }
}

void FabrionComponent::drainBufferedMessages__(bool print)
{
    if (!print && buffering)
        return;
    forwardHeldMessages(print);
}

void FabrionComponent::dontBufferMessages__()
{
    buffering = false;
    forwardHeldMessages(false);
}

void FabrionComponent::substituteToolConfig(MTWrapperConfig& config, std::string& errors)
{
    Params::InterpolationErrors failures;
    config.toolConfig = params.interpolate(config.toolConfigText, failures);
    if (!failures.empty()) {
        errors += "Couldn't substitute parameters into mtdomains_tool_config:-\n    " + config.toolConfigText + "\n";
        for (const auto& failure : failures)
            errors += caretLine(failure.second);
        config.failed = true;
    }
    ParsedItems items;
    std::string report;
    if (!parseSimpleForms(config.toolConfig, items, report)) {
        errors += "Couldn't parse the mtdomains_tools_config property:-\n    " + config.toolConfigText + "\n";
        if (config.toolConfig != config.toolConfigText)
            errors += "which after substituting parameters is:-\n    " + config.toolConfig + "\n";
        errors += report;
        config.failed = true;
    }
    for (const auto& item : items)
        config.items.push_back(configItemOf(item));
}

bool FabrionComponent::checkDomainNames(const std::string& domains, std::string& errors)
{
    ParsedItems items;
    std::string report;
    if (!parseSimpleForms(domains, items, report)) {
        errors += "Having difficulty parsing the mtdomains property:-\n    " + domains + "\n" + report + "\n";
        return false;
    }
    bool reported = false;
    for (const auto& item : items) {
        Params::InterpolationErrors failures;
        params.interpolate(item.name, failures);
        if (failures.empty())
            continue;
        if (!reported)
            errors += "Substituting parameters into domain names in the mtdomain property failed:-\n    " + domains +
                      "\n";
        reported = true;
        for (const auto& failure : failures)
            errors += caretLine(item.name_start + failure.second);
    }
    return !reported;
}

void FabrionComponent::fillOutMTWrapperConfig__(MTWrapperConfig& config)
{
    config.failed = false;
    std::string errors = hierarchicalName + ": ";
    auto toolConfig = properties.find("mtdomains_tool_config");
    if (toolConfig != properties.end()) {
        config.toolConfigText = toolConfig->second;
        substituteToolConfig(config, errors);
    }
    auto domains = properties.find("mtdomains");
    if (domains != properties.end() && !checkDomainNames(domains->second, errors))
        config.failed = true;
    if (!config.failed)
        return;
    message(errors, ErrorSeverity);
    priorErrors = true;
}

void FabrionComponent::copyPropertiesTo(quenta::r0main::QuentaInstance& instance) const
{
    using quenta::r0main::QuentaValue;
    for (const PropertyCopy& copy : TextProperties) {
        auto property = properties.find(copy.property);
        if (property != properties.end())
            instance.properties()[copy.instanceProperty] = QuentaValue(property->second);
    }
    auto executesSoftware = properties.find("executes_software");
    if (executesSoftware != properties.end())
        instance.properties()["executesSoftware"] =
            QuentaValue(uint64_t(std::stoull(executesSoftware->second, nullptr, 0)));
}

void FabrionComponent::buildDebugInfo__(const VESKBase::RegInfo* regs, unsigned regCount,
                                        const VESKBase::RegInfoInstanceSpecific* instanceRegs,
                                        unsigned instanceRegCount, const VESKBase::ParamInfo* params,
                                        unsigned paramCount)
{
    if (debugTarget)
        debugTarget->construct(regs, regCount, instanceRegs, instanceRegCount, params, paramCount,
                               parameterDescriptions.empty() ? nullptr : parameterDescriptions.data(),
                               static_cast<unsigned>(parameterDescriptions.size()));
    quenta::r0main::QuentaConnectionInterface* connection =
        simulationContext ? getQuentaConnectionInterface(simulationContext->getGlobalInterface()) : nullptr;
    // The old instance gives up the name before the new one registers it.
    quentaInstance.reset();
    quentaInstance.reset(new quenta::r0main::QuentaInstance(
        connection, quenta::r0main::QUENTA_COMPONENT_INSTANCE_PREFIX + hierarchicalName,
        quenta::r0main::QuentaInstance::DEFAULT_FLAGS));
    if (!scheduler)
        initScheduler();
    copyPropertiesTo(*quentaInstance);
}

void FabrionComponent::initScheduler()
{
    if (scheduler || !simulationContext)
        return;
    scheduler = static_cast<v1_scheduler::SchedulerInterfaceForComponents*>(obtainComponentInterface(
        simulationContext->getGlobalInterface(), "scheduler", v1_scheduler::SchedulerInterfaceForComponents::IFNAME(),
        v1_scheduler::SchedulerInterfaceForComponents::IFREVISION(), nullptr, nullptr));
}

vadedi::CAInterface* FabrionComponent::getGlobalInterface()
{
    ComponentBase* engine = simulationContext ? simulationContext->getSimulationEngine() : nullptr;
    Port* engineExec = engine ? engine->findPortOrNullptr("simExec") : nullptr;
    if (!engineExec)
        return nullptr;
    SimExecutionControlProtocolFabrion probe;
    probe.connectTo(*engineExec, EdgeLabelPtr());
    return probe.getGlobalInterface.empty() ? nullptr : probe.getGlobalInterface();
}

void FabrionComponent::simShutdown()
{
    if (!debugPort.simShutdown.empty())
        debugPort.simShutdown();
}

void FabrionComponent::veskRefresh(unsigned reason)
{
    if (!debugPort.veskRefresh.empty())
        debugPort.veskRefresh(reason);
}

void FabrionComponent::addTraceSource(EventSourceBase* source)
{
    if (!debugTarget)
        return;
    auto* trace = static_cast<ComponentTrace*>(
        debugTarget->ObtainInterface(ComponentTrace::FAB_IFNAME(), ComponentTrace::FAB_IFREVISION(), nullptr));
    if (trace)
        trace->AddTraceSource(source);
}

vadedi::VESK* FabrionComponent::getSVESK()
{
    return debugTarget ? static_cast<vadedi::VESK*>(debugTarget->ObtainInterface(SVESK::IFNAME(), SVESK::IFREVISION(), nullptr))
                       : nullptr;
}

void FabrionComponent::simBreakpointHit(unsigned id)
{
    if (debugTarget)
        debugTarget->SignalBreakpoint(id);
}

}  // namespace fab
