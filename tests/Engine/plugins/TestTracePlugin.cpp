// A plug-in library for the plug-in manager's tests, built against the plug-in
// interfaces alone: a revision-0 factory with three parameters ("enable", "level",
// "label"). Its instances offer their values as run-time parameters and, once
// registered with the simulation, print their level and the number of trace components
// the simulation offers. A "label" of "refuse" makes the factory refuse the instance.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Plugins/ZIVOPlugin.h"

namespace {

const vadedi::VESKParameterInfo_t& parameterInfo(uint32_t index)
{
    static const vadedi::VESKParameterInfo_t infos[] = {
        {0, "enable", vadedi::VESK_PARAM_BOOL, "Trace at all", 1, 0, 1, 0, ""},
        {1, "level", vadedi::VESK_PARAM_INT, "Detail of the trace", 1, 0, 100, 3, ""},
        {2, "label", vadedi::VESK_PARAM_STRING, "Name in the output", 1, 0, 0, 0, "none"}};
    return infos[index];
}
constexpr uint32_t ParameterCount = 3;

vadedi::VESKParameterValue_t defaultValue(uint32_t index)
{
    const vadedi::VESKParameterInfo_t& info = parameterInfo(index);
    vadedi::VESKParameterValue_t value{};
    value.parameterID = info.id;
    value.dataType = info.dataType;
    value.intValue = info.defaultValue;
    vadedi::AssignString(value.stringValue, info.defaultString, sizeof value.stringValue);
    return value;
}

class TestInstance : public ZIVO::v0::PluginInstance, public ZIVO::v0::ParameterInterface
{
public:
    TestInstance(const char* name, std::vector<vadedi::VESKParameterValue_t> values)
        : name_(name), values_(std::move(values))
    {
    }

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override
    {
        vadedi::CAInterface* found = nullptr;
        if (revision == 0 && std::strcmp(name, ZIVO::v0::PluginInstance::IFNAME()) == 0)
            found = static_cast<ZIVO::v0::PluginInstance*>(this);
        else if (revision == 0 && std::strcmp(name, ZIVO::v0::ParameterInterface::IFNAME()) == 0)
            found = static_cast<ZIVO::v0::ParameterInterface*>(this);
        if (found && actualRevision)
            *actualRevision = 0;
        return found;
    }

    vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface* simulation) override
    {
        auto* system = static_cast<ZIVO::v1::SystemTraceInterface*>(simulation->ObtainInterface(
            ZIVO::v1::SystemTraceInterface::IFNAME(), ZIVO::v1::SystemTraceInterface::IFREVISION(), nullptr));
        const std::string components = system ? std::to_string(system->GetNumOfTraceComponents()) : "no";
        std::printf("%s: level %lld, %s trace components\n", name_.c_str(), static_cast<long long>(level()),
                    components.c_str());
        std::fflush(stdout);
        return vadedi::VESK_STATUS_OK;
    }
    void Release() override { delete this; }
    const char* GetName() const override { return name_.c_str(); }

    vadedi::VESKReturn_t GetParameters(uint32_t startIndex, uint32_t desiredNumOfParams, uint32_t* actualNumOfParams,
                                       vadedi::VESKParameterInfo_t* params) override
    {
        uint32_t count = 0;
        for (uint32_t index = startIndex; index < ParameterCount && count < desiredNumOfParams; ++index)
            params[count++] = parameterInfo(index);
        *actualNumOfParams = count;
        return vadedi::VESK_STATUS_OK;
    }
    vadedi::VESKReturn_t GetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param) override
    {
        for (uint32_t index = 0; index < ParameterCount; ++index)
            if (std::strcmp(parameterInfo(index).name, parameterName) == 0) {
                *param = parameterInfo(index);
                return vadedi::VESK_STATUS_OK;
            }
        return vadedi::VESK_STATUS_IllegalArgument;
    }
    // The values as the factory received them, by position.
    vadedi::VESKReturn_t GetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                            vadedi::VESKParameterValue_t* paramValuesOut) override
    {
        uint32_t count = 0;
        for (; count < parameterCount && count < values_.size(); ++count)
            paramValuesOut[count] = values_[count];
        *actualNumOfParamsRead = count;
        return vadedi::VESK_STATUS_OK;
    }
    // Only "level" changes at run time.
    vadedi::VESKReturn_t SetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                       vadedi::VESKFactoryErrorMessage_t* error) override
    {
        for (uint32_t index = 0; index < parameterCount; ++index) {
            vadedi::VESKParameterValue_t* stored = find(parameters[index].parameterID);
            if (!stored || parameters[index].parameterID != 1) {
                error->erroneousParameterId = parameters[index].parameterID;
                vadedi::AssignString(error->message, "only level can change", sizeof error->message);
                return vadedi::VESK_STATUS_IllegalArgument;
            }
            stored->intValue = parameters[index].intValue;
        }
        return vadedi::VESK_STATUS_OK;
    }

private:
    vadedi::VESKParameterValue_t* find(uint32_t id)
    {
        for (vadedi::VESKParameterValue_t& value : values_)
            if (value.parameterID == id)
                return &value;
        return nullptr;
    }
    int64_t level()
    {
        const vadedi::VESKParameterValue_t* value = find(1);
        return value ? value->intValue : parameterInfo(1).defaultValue;
    }

    std::string name_;
    std::vector<vadedi::VESKParameterValue_t> values_;
};

class TestFactory : public ZIVO::v0::PluginFactory
{
public:
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override
    {
        if (revision > 0 || (std::strcmp(name, IFNAME()) != 0 && std::strcmp(name, "vadedi.CAInterface") != 0))
            return nullptr;
        if (actualRevision)
            *actualRevision = 0;
        return this;
    }
    uint32_t GetNumberOfParameters() override { return ParameterCount; }
    vadedi::VESKReturn_t GetParameterInfos(vadedi::VESKParameterInfo_t* parameterInfos) override
    {
        for (uint32_t index = 0; index < ParameterCount; ++index)
            parameterInfos[index] = parameterInfo(index);
        return vadedi::VESK_STATUS_OK;
    }
    vadedi::CAInterface* Instantiate(const char* instanceName, uint32_t numberOfParameters,
                                     vadedi::VESKParameterValue_t* parameterValues) override
    {
        std::vector<vadedi::VESKParameterValue_t> values(parameterValues, parameterValues + numberOfParameters);
        for (const vadedi::VESKParameterValue_t& value : values)
            if (value.parameterID == 2 && std::strcmp(value.stringValue, "refuse") == 0)
                return nullptr;
        if (values.empty())
            for (uint32_t index = 0; index < ParameterCount; ++index)
                values.push_back(defaultValue(index));
        return static_cast<ZIVO::v0::PluginInstance*>(new TestInstance(instanceName, std::move(values)));
    }
    void Release() override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vadedi::CAInterface* GetCAInterface()
{
    static TestFactory factory;
    return &factory;
}
