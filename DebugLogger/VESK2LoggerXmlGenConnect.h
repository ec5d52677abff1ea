#pragma once

// The writer for the records of the connection phase: simulation factories and their
// descriptions, target descriptions and parameter lists.

#include "DebugLogger/VESKLoggerXmlGenBase.h"

namespace vadedi {
class VESKSimulationFactory;
}

namespace VESK2Logger {

class VESK2LoggerXmlGenConnect : public VESKLoggerXmlGenBase
{
public:
    explicit VESK2LoggerXmlGenConnect(const char* logName);

    void WriteTargetInfo(const std::string& name, const vadedi::VESKTargetInfo_t& info);
    void WriteSimulationInfo(const std::string& name, const vadedi::VESKSimulationInfo_t& info);

    // The count comes through a pointer; a null count writes no items.
    void WriteSimulationFactoryArray(const std::string& name, vadedi::VESKSimulationFactory* const* factories,
                                     const uint32_t* count);
    void WriteSimulationInfoArray(const std::string& name, const vadedi::VESKSimulationInfo_t* infos,
                                  const uint32_t* count);
    void WriteTargetInfoArray(const std::string& name, const vadedi::VESKTargetInfo_t* infos, const uint32_t* count);
    void WriteParameterInfoArray(const std::string& name, const vadedi::VESKParameterInfo_t* infos,
                                 const uint32_t* count);
    // The list ends with the first entry whose id is VESK_PARAMETER_LIST_END, written too.
    void WriteParameterValueArray(const std::string& name, const vadedi::VESKParameterValue_t* values);
};

}  // namespace VESK2Logger
