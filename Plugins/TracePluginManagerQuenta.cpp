// The debug-server side of the plug-in manager: plug-ins whose factories are instances
// of the debug server's global instance, reached through the engine's own instance.


#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Plugins/TracePluginManagerImpl.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace fab {

namespace {

constexpr uint64_t GlobalInstanceId = 0;
constexpr const char* InstantiateFunction = "plugin_instantiate";

vadedi::VESKValueDataType_t dataTypeOf(const quenta::r0main::ResourceInfo& resource)
{
    if (resource.type == "string")
        return vadedi::VESK_PARAM_STRING;
    if (resource.type == "numeric" || resource.type.empty())
        return resource.bitWidth == 1 ? vadedi::VESK_PARAM_BOOL : vadedi::VESK_PARAM_INT;
    return vadedi::VESK_PARAM_INVALID;
}

int64_t firstWord(const std::vector<uint64_t>& words)
{
    return words.empty() ? 0 : static_cast<int64_t>(words[0]);
}

vadedi::VESKParameterInfo_t parameterOf(const quenta::r0main::ResourceInfo& resource, const std::string& instanceName)
{
    const quenta::r0main::ParameterInfo& parameter = resource.parameterInfo;
    return vadedi::VESKParameterInfo_t(
        static_cast<uint32_t>(resource.rscId), (instanceName + "." + resource.name).c_str(), dataTypeOf(resource),
        (instanceName + "." + resource.description).c_str(), !parameter.initOnly, firstWord(parameter.min),
        firstWord(parameter.max), firstWord(parameter.defaultData), parameter.defaultString.c_str());
}

// A plug-in's answer that does not have the shape asked for fails the call like an error
// answer, rather than leaving the simulation through an exception.
template <typename Call>
quenta::r0main::QuentaErrorCode answerOf(const Call& call)
{
    try {
        return call();
    } catch (const quenta::r0main::QuentaErrorException& failure) {
        return failure.getErrorCode();
    }
}

}  // namespace

bool TracePluginManagerImpl::collectQuentaParameters(const std::string& location, Plugin& plugin,
                                                     const std::string& instanceName)
{
    if (!quenta_) {
        zav::zav_get_curr_report_handler()->report_error(
            "plug-in loader", __FILE__, __LINE__,
            "When loading plugin \"%s\":\nNo simlulation engine Quenta instance provided to "
            "TracePluginManager.\nForgot to call setQuentaInstance()?",
            location.c_str());
        return false;
    }
    if (quentaParameterInfos_.count(plugin.path()) == 0 && !load_quenta_plugin(plugin.path())) {
        zav::zav_get_curr_report_handler()->report_error("plug-in loader", __FILE__, __LINE__,
                                                         "When loading plugin \"%s\":\nplugin load failed!",
                                                         location.c_str());
        return false;
    }
    for (const quenta::r0main::ResourceInfo& resource : quentaParameterInfos_[plugin.path()])
        parameters_.push_back(parameterOf(resource, instanceName));
    return true;
}

bool TracePluginManagerImpl::load_quenta_plugin(const std::string& path)
{
    quenta::r0main::QuentaCppAdapter& adapter = quenta_->getNonThrowingAdapter();
    std::vector<quenta::r0main::InstanceInfo> factories;
    if (answerOf([&] { return adapter.plugin_load(GlobalInstanceId, path, factories); }) != quenta::r0main::E_ok)
        return false;
    std::vector<quenta::r0main::ResourceInfo>& descriptions = quentaParameterInfos_[path];
    for (const quenta::r0main::InstanceInfo& factory : factories) {
        bool instantiates = false;
        if (answerOf([&] {
                return adapter.instance_checkFunctionSupport(factory.instId, {InstantiateFunction}, instantiates);
            }) != quenta::r0main::E_ok ||
            !instantiates)
            continue;
        quentaFactories_[path].push_back(factory.instId);
        if (descriptions.empty() &&
            answerOf([&] { return adapter.plugin_getInstantiationParameterInfo(factory.instId, descriptions); }) !=
                quenta::r0main::E_ok)
            descriptions.clear();
    }
    return true;
}

bool TracePluginManagerImpl::instantiate_quenta_plugin(Plugin& plugin, const std::string& instanceName)
{
    for (uint64_t factory : quentaFactories_[plugin.path()]) {
        quenta::r0main::PluginInstantiationResult result;
        if (answerOf([&] {
                return quenta_->getNonThrowingAdapter().plugin_instantiate(
                    factory, instanceName, quentaParameterValues_[instanceName], result);
            }) != quenta::r0main::E_ok ||
            !result.success)
            return false;
    }
    return true;
}

void TracePluginManagerImpl::addQuentaValue(Plugin& plugin, const std::string& instanceName,
                                            const std::string& shortName, const vadedi::VESKParameterValue_t& value)
{
    std::vector<quenta::r0main::InstantiationParameterValue>& values = quentaParameterValues_[instanceName];
    values.emplace_back();
    for (const quenta::r0main::ResourceInfo& resource : quentaParameterInfos_[plugin.path()]) {
        if (resource.name != shortName)
            continue;
        std::string text;
        if (VESKParameterValue_toString(value, text) != vadedi::VESK_STATUS_OK)
            zav::zav_get_curr_report_handler()->report_error("plug-in manager", __FILE__, __LINE__,
                                                             "Internal Error: invalid parameter value for param |%s|",
                                                             shortName.c_str());
        values.back().setFromStringAndInfo(text, resource);
    }
    if (values.back().name.empty()) {
        zav::zav_get_curr_report_handler()->report_warning(
            "plug-in manager", __FILE__, __LINE__,
            "Internal Error: Plugin parameter '%s' not found in set of supported instantiation parameters of Quenta "
            "plugin. Ignoring it.",
            shortName.c_str());
        values.pop_back();
    }
}

}  // namespace fab
