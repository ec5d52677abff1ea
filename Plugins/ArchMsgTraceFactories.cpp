#include "Plugins/ArchMsgTraceFactories.h"

#include <cstring>
#include <vector>

#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Plugins/ArchMsgTrace.h"
#include "Plugins/ZIVOPlugin.h"

namespace {

using vadedi::VESKParameterInfo_t;
using vadedi::VESKParameterValue_t;

// A factory whose parameters are a static table; the derived class only instantiates.
class TableFactory : public ZIVO::v1::PluginFactory
{
public:
    TableFactory(const char* name, const std::vector<VESKParameterInfo_t>& parameters)
        : parameters(parameters), interfaces(name, true)
    {
        interfaces.RegisterInterface(ZIVO::v1::PluginFactory::IFNAME(), ZIVO::v1::PluginFactory::IFREVISION(),
                                     static_cast<ZIVO::v1::PluginFactory*>(this));
    }

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override
    {
        return interfaces.ObtainInterface(name, revision, actualRevision);
    }
    uint32_t GetNumberOfParameters() override { return static_cast<uint32_t>(parameters.size()); }
    vadedi::VESKReturn_t GetParameterInfos(VESKParameterInfo_t* infos) override
    {
        if (!infos)
            return vadedi::VESK_STATUS_IllegalArgument;
        std::copy(parameters.begin(), parameters.end(), infos);
        return vadedi::VESK_STATUS_OK;
    }
    void Release() override {}

protected:
    const std::vector<VESKParameterInfo_t>& parameters;

private:
    vadedi::CAInterfaceRegistry interfaces;
};

VESKParameterInfo_t stringParameter(uint32_t id, const char* name, const char* defaultText, const char* description)
{
    return VESKParameterInfo_t(id, name, vadedi::VESK_PARAM_STRING, description, 0, 0, 1, 1, defaultText);
}

VESKParameterInfo_t boolParameter(uint32_t id, const char* name, bool defaultValue, const char* description)
{
    return VESKParameterInfo_t(id, name, vadedi::VESK_PARAM_BOOL, description, 0, 0, 1, defaultValue, "");
}

// Addressed by id, not position: "filter_tags" (5) is listed before
// "exit_on_first_output" (4).
const std::vector<VESKParameterInfo_t> archMsgTraceParameters = {
    stringParameter(ArchMsgTrace::TRACE_FILE, "trace-file", "", "ArchMsgTrace output file"),
    boolParameter(ArchMsgTrace::SUPPRESS_REPEATED, "suppress_repeated", true,
                  "Suppress repeated messages from similar call sites"),
    stringParameter(ArchMsgTrace::SUPPRESS_SOURCES, "suppress_sources", "",
                    "Space-separated list of components or events that should not be printed"),
    stringParameter(ArchMsgTrace::SUPPRESS_CATEGORIES, "suppress_categories", "Why",
                    "Space-separated list of categories which should not be printed"),
    stringParameter(ArchMsgTrace::FILTER_TAGS, "filter_tags", "ALL",
                    "Space-separated list of tags that are matched against the tag(s) of the trace events. The "
                    "trace event message is printed if any of the tags matches. If the value is empty or ALL, all "
                    "the messages are printed.\nAvailable tags:\n    - ALL\n    - UNPREDICTABLE\n    - IMP_DEF"),
    boolParameter(ArchMsgTrace::EXIT_ON_FIRST_OUTPUT, "exit_on_first_output", false,
                  "Exit the simulation process after the first message has been written"),
};

constexpr uint32_t EnableId = 0;

const std::vector<VESKParameterInfo_t> unpredArchMsgParameters = {
    boolParameter(EnableId, "enable", false, "Enable automatic printing of unpredictable behaviour warnings"),
};

class ArchMsgTracePluginFactory : public TableFactory
{
public:
    ArchMsgTracePluginFactory() : TableFactory("ArchMsgTracePluginFactory", archMsgTraceParameters) {}

    // Only the given values replace the instance's start values.
    vadedi::CAInterface* Instantiate(const char* name, uint32_t count, VESKParameterValue_t* values) override
    {
        return static_cast<ZIVO::v1::PluginInstance*>(new ArchMsgTrace(name, count, values, true));
    }
};

class UnpredArchMsgPluginFactory : public TableFactory
{
public:
    UnpredArchMsgPluginFactory() : TableFactory("UnpredArchMsgPluginFactory", unpredArchMsgParameters) {}

    // Every parameter of the plain factory at its default, with only UNPREDICTABLE
    // messages kept; the given values only say whether to subscribe at all.
    vadedi::CAInterface* Instantiate(const char* name, uint32_t count, VESKParameterValue_t* values) override
    {
        ArchMsgTracePluginFactory plain;
        std::vector<VESKParameterInfo_t> infos(plain.GetNumberOfParameters());
        plain.GetParameterInfos(infos.data());
        std::vector<VESKParameterValue_t> defaults(infos.size());
        for (size_t i = 0; i < infos.size(); ++i) {
            VESKParameterValue_t& value = defaults[i];
            value.parameterID = infos[i].id;
            value.dataType = infos[i].dataType;
            value.intValue = infos[i].defaultValue;
            vadedi::AssignString(value.stringValue,
                                 infos[i].id == ArchMsgTrace::FILTER_TAGS ? "UNPREDICTABLE" : infos[i].defaultString,
                                 sizeof value.stringValue);
        }
        return static_cast<ZIVO::v1::PluginInstance*>(new ArchMsgTrace(
            name, static_cast<uint32_t>(defaults.size()), defaults.data(), enabledBy(count, values)));
    }

private:
    static bool enabledBy(uint32_t count, const VESKParameterValue_t* values)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (values[i].parameterID == EnableId)
                return values[i].intValue != 0;
        return false;
    }
};

ArchMsgTracePluginFactory archMsgTraceFactory;
UnpredArchMsgPluginFactory unpredArchMsgFactory;

}  // namespace

vadedi::CAInterface* ArchMsgTrace_GetCAInterface()
{
    return static_cast<ZIVO::v1::PluginFactory*>(&archMsgTraceFactory);
}

vadedi::CAInterface* UnpredArchMsg_GetCAInterface()
{
    return static_cast<ZIVO::v1::PluginFactory*>(&unpredArchMsgFactory);
}
