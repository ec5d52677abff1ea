// The logged calls of the proxy: what each writes before and after it is forwarded.

#include <cstring>

#include "DebugLogger/VESKCallbackLogger.h"
#include "DebugLogger/VESKDisassemblerLogger.h"
#include "DebugLogger/VESKLogger.h"
#include "DebugLogger/VESKLoggerCallSupport.h"

namespace VESK2Logger {

using vadedi::VESKReturn_t;
using namespace callsupport;


// ---- setup, parameter, breakpoint and interface calls

vadedi::CAInterface* VESKLogger::ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev)
{
    vadedi::CAInterface* answer = LogCall(
        43, "VESK.CAInterface.ObtainInterface",
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteString("ifName", ifName);
            log.WriteDecimal("minRev", minRev);
            log.WriteDecimalPtrVal("actualRev", actualRev);
        },
        [&] { return target_->ObtainInterface(ifName, minRev, actualRev); },
        [&](VESK2LoggerXmlGenRun& log, vadedi::CAInterface*) {
            log.WriteString("ifName[in]", ifName);
            log.WriteDecimal("minRev[in]", minRev);
            log.WriteDecimalPtrVal("actualRev[out]", actualRev);
        });
    if (minRev == 0 && std::strcmp(ifName, vadedi::VESK::IFNAME()) == 0)
        return this;
    return answer;
}

VESKReturn_t VESKLogger::VESKXfaceGetFeatures(vadedi::VESKTargetFeatures_t* features)
{
    return LogCall(
        2, "VESKXfaceGetFeatures", [&](VESK2LoggerXmlGenRun& log) { log.WriteTargetFeatures("features", features); },
        [&] { return target_->VESKXfaceGetFeatures(features); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteTargetFeatures("features[out]", features);
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteDecimal(std::string("maxMessageLength") + in, maxMessageLength);
        log.WriteDecimalPtrVal(std::string("actualMessageLength") + out, actualMessageLength);
        WriteBufferText(log, std::string("errorMessage") + out, errorMessage, maxMessageLength);
    };
    return LogCall(
        3, "VESKXfaceGetError", [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] { return target_->VESKXfaceGetError(maxMessageLength, actualMessageLength, errorMessage); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]", "[out]");
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKXfaceAddCallback(vadedi::VESKCallbackObj* callback, char* enable)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in) {
        log.WriteAddress(std::string("callback") + in, reinterpret_cast<uintptr_t>(callback));
        log.WriteCharArray(std::string("enable") + in, enable, vadedi::VESK_CB_COUNT);
    };
    return LogCall(
        4, "VESKXfaceAddCallback", [&](VESK2LoggerXmlGenRun& log) { values(log, ""); },
        [&] {
            VESKCallbackLogger* logger = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                logger = FindCallbackLogger(callback);
                if (!logger && callback) {
                    callbackLoggers_.push_back(std::make_unique<VESKCallbackLogger>(*this, callback));
                    logger = callbackLoggers_.back().get();
                }
            }
            return target_->VESKXfaceAddCallback(logger, enable);
        },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]");
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKXfaceRemoveCallback(vadedi::VESKCallbackObj* callback)
{
    return LogCall(
        5, "VESKXfaceRemoveCallback",
        [&](VESK2LoggerXmlGenRun& log) { log.WriteAddress("callback", reinterpret_cast<uintptr_t>(callback)); },
        [&] {
            VESKCallbackLogger* logger = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                logger = FindCallbackLogger(callback);
            }
            const VESKReturn_t status = target_->VESKXfaceRemoveCallback(logger);
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = callbackLoggers_.begin(); it != callbackLoggers_.end(); ++it) {
                if (it->get() == logger) {
                    removedCallbackLoggers_.splice(removedCallbackLoggers_.end(), callbackLoggers_, it);
                    break;
                }
            }
            return status;
        },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteAddress("callback[in]", reinterpret_cast<uintptr_t>(callback));
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteDecimal(std::string("commandLength") + in, commandLength);
        WriteBufferText(log, std::string("command") + in, command, commandLength);
        log.WriteDecimal(std::string("maxResponseLength") + in, maxResponseLength);
        WriteBufferText(log, std::string("response") + out, response, maxResponseLength);
    };
    return LogCall(
        6, "VESKXfaceBypass", [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] { return target_->VESKXfaceBypass(commandLength, command, maxResponseLength, response); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]", "[out]");
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKGetTargetInfo(vadedi::VESKTargetInfo_t* targetInfo)
{
    return LogCall(
        47, "VESKGetTargetInfo",
        [&](VESK2LoggerXmlGenRun& log) { log.WriteTargetInfoPtrVal("targetInfo", targetInfo); },
        [&] { return target_->VESKGetTargetInfo(targetInfo); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteTargetInfoPtrVal("targetInfo[out]", targetInfo);
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, vadedi::VESKParameterInfo_t* params)
{
    return LogList(
        0, "VESKGetParameters", {"startIndex", "desiredNumOfParams", "actualNumOfParams", "params"}, startIndex,
        desiredNumOfParams, actualNumOfParams, params, Records(&VESK2LoggerXmlGenRun::WriteParameterInfoArray),
        [&] { return target_->VESKGetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params); },
        false);
}

VESKReturn_t VESKLogger::VESKGetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param)
{
    return LogCall(
        45, "VESKGetParameterInfo",
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteCharString("parameterName", parameterName);
            log.WriteParameterInfoPtrVal("param", param);
        },
        [&] { return target_->VESKGetParameterInfo(parameterName, param); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteCharString("parameterName[in]", parameterName);
            log.WriteParameterInfoPtrVal("param[out]", param);
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                vadedi::VESKParameterValue_t* paramValuesOut)
{
    return LogCall(
        46, "VESKGetParameterValues",
        [&](VESK2LoggerXmlGenRun& log) {
            log.WriteDecimal("parameterCount", parameterCount);
            log.WriteDecimalPtrVal("actualNumOfParamsRead", actualNumOfParamsRead);
            log.WriteParameterValueArray("paramValuesOut", paramValuesOut, parameterCount);
        },
        [&] { return target_->VESKGetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteDecimal("parameterCount[in]", parameterCount);
            log.WriteDecimalPtrVal("actualNumOfParamsRead[out]", actualNumOfParamsRead);
            log.WriteParameterValueArray(GetMaxCountString("paramValuesOut[out]", actualNumOfParamsRead, parameterCount),
                                         paramValuesOut, GetMaxCount(actualNumOfParamsRead, parameterCount));
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKSetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                           vadedi::VESKFactoryErrorMessage_t* error)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in) {
        log.WriteDecimal(std::string("parameterCount") + in, parameterCount);
        log.WriteParameterValueArray("parameters", parameters, parameterCount);
        log.WriteFactoryErrorMessagePtrVal("error", error);
    };
    return LogCall(
        1, "VESKSetParameters", [&](VESK2LoggerXmlGenRun& log) { values(log, ""); },
        [&] { return target_->VESKSetParameters(parameterCount, parameters, error); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]");
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                        vadedi::VESKBptDescription_t* breakpoints)
{
    return LogList(7, "VESKBptGetList", {"startIndex", "desiredNumOfBpts", "actualNumOfBpts", "breakpoints"},
                   startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints,
                   Records(&VESK2LoggerXmlGenRun::WriteBptDescriptionArray), [&] {
                       return target_->VESKBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints);
                   });
}

VESKReturn_t VESKLogger::VESKBptSet(vadedi::VESKBptRequest_t* request, uint32_t* breakpoint)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteBptRequest(std::string("request") + in, request);
        log.WriteDecimalPtrVal(std::string("breakpoint") + out, breakpoint);
    };
    return LogCall(
        8, "VESKBptSet", [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] { return target_->VESKBptSet(request, breakpoint); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]", "[out]");
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKBptClear(uint32_t breakpointId)
{
    return LogCall(
        9, "VESKBptClear", [&](VESK2LoggerXmlGenRun& log) { log.WriteDecimal("breakpointId", breakpointId); },
        [&] { return target_->VESKBptClear(breakpointId); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            log.WriteDecimal("breakpointId[in]", breakpointId);
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKBptConfigure(uint32_t breakpointId, vadedi::VESKBptConfigure_t configuration)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in) {
        log.WriteDecimal(std::string("breakpointId") + in, breakpointId);
        log.WriteBptConfigure(std::string("configuration") + in, configuration);
    };
    return LogCall(
        10, "VESKBptConfigure", [&](VESK2LoggerXmlGenRun& log) { values(log, ""); },
        [&] { return target_->VESKBptConfigure(breakpointId, configuration); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]");
            log.WriteReturnType("return", status);
        });
}

VESKReturn_t VESKLogger::VESKBptRead(uint32_t breakpointId, vadedi::VESKBptRequest_t* requestOut)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteDecimal(std::string("breakpointId") + in, breakpointId);
        log.WriteBptRequest(std::string("requestOut") + out, requestOut);
    };
    return LogCall(
        48, "VESKBptRead", [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] { return target_->VESKBptRead(breakpointId, requestOut); },
        [&](VESK2LoggerXmlGenRun& log, VESKReturn_t status) {
            values(log, "[in]", "[out]");
            log.WriteReturnType("return", status);
        });
}

}  // namespace VESK2Logger
