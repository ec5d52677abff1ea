#include "DebugLogger/VESK2LoggerXmlGenConnect.h"

namespace VESK2Logger {

namespace {

uint32_t CountOf(const uint32_t* count)
{
    return count ? *count : 0;
}

}  // namespace

VESK2LoggerXmlGenConnect::VESK2LoggerXmlGenConnect(const char* logName) : VESKLoggerXmlGenBase(logName, "VESK 2.0")
{
}

void VESK2LoggerXmlGenConnect::WriteTargetInfo(const std::string& name, const vadedi::VESKTargetInfo_t& info)
{
    WriteIdent(name, true, true);
    WriteTargetInfoFields(info);
    WriteIdent(name, false, true);
}

void VESK2LoggerXmlGenConnect::WriteSimulationInfo(const std::string& name, const vadedi::VESKSimulationInfo_t& info)
{
    WriteIdent(name, true, true);
    WriteDecimal("id", info.id);
    WriteString("name", FieldText(info.name));
    WriteString("description", FieldText(info.description));
    WriteIdent(name, false, true);
}

void VESK2LoggerXmlGenConnect::WriteSimulationFactoryArray(const std::string& name,
                                                           vadedi::VESKSimulationFactory* const* factories,
                                                           const uint32_t* count)
{
    WriteList(name, factories, CountOf(count), ListNames(VESKList::SimulationFactory),
              [this](const std::string& item, vadedi::VESKSimulationFactory* factory) {
                  WriteAddress(item, reinterpret_cast<uintptr_t>(factory));
              });
}

void VESK2LoggerXmlGenConnect::WriteSimulationInfoArray(const std::string& name,
                                                        const vadedi::VESKSimulationInfo_t* infos,
                                                        const uint32_t* count)
{
    WriteList(name, infos, CountOf(count), ListNames(VESKList::SimulationInfo),
              [this](const std::string& item, const vadedi::VESKSimulationInfo_t& info) {
                  WriteSimulationInfo(item, info);
              });
}

void VESK2LoggerXmlGenConnect::WriteTargetInfoArray(const std::string& name, const vadedi::VESKTargetInfo_t* infos,
                                                    const uint32_t* count)
{
    WriteList(name, infos, CountOf(count), ListNames(VESKList::TargetInfo),
              [this](const std::string& item, const vadedi::VESKTargetInfo_t& info) { WriteTargetInfo(item, info); });
}

void VESK2LoggerXmlGenConnect::WriteParameterInfoArray(const std::string& name,
                                                       const vadedi::VESKParameterInfo_t* infos, const uint32_t* count)
{
    VESKLoggerXmlGenBase::WriteParameterInfoArray(name, infos, CountOf(count));
}

void VESK2LoggerXmlGenConnect::WriteParameterValueArray(const std::string& name,
                                                        const vadedi::VESKParameterValue_t* values)
{
    uint32_t count = 0;
    while (values && values[count++].parameterID != vadedi::VESK_PARAMETER_LIST_END) {
    }
    WriteList(name, values, count, ListNames(VESKList::ParameterValue),
              [this](const std::string& item, const vadedi::VESKParameterValue_t& value) {
                  WriteParameterValue(item, value);
              });
}

}  // namespace VESK2Logger
