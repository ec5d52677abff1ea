#include "DebugLogger/VESKCallbackLogger.h"

#include "DebugLogger/VESKLoggerCallSupport.h"

namespace VESK2Logger {

using namespace callsupport;

namespace {

// Events without a result still pass one through the logging protocol.
using NoResult = int;

void NoReturnValues(VESK2LoggerXmlGenRun&, NoResult) {}

}  // namespace

void VESKCallbackLogger::SetCompleteCallbackLog(bool on)
{
    for (std::atomic<bool>& flag : logger_.CallbackFlags())
        flag = on;
}

vadedi::CAInterface* VESKCallbackLogger::ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        WriteBufferText(log, std::string("ifName") + in, ifName, UINT32_MAX);
        log.WriteDecimal(std::string("minRev") + in, minRev);
        log.WriteDecimalPtrVal(std::string("actualRev") + out, actualRev);
    };
    return LogCallback(
        VESKLogger::CallbackObtainInterface, "VESK.CAInterface.ObtainInterface",
        [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] { return client_->ObtainInterface(ifName, minRev, actualRev); },
        [&](VESK2LoggerXmlGenRun& log, vadedi::CAInterface*) { values(log, "[in]", "[out]"); });
}

uint32_t VESKCallbackLogger::appliOpen(const char* sFileName, const char* mode)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in) {
        log.WriteCharString(std::string("sFileName") + in, sFileName);
        log.WriteCharString(std::string("mode") + in, mode);
    };
    return LogCallback(
        VESKLogger::AppliOpen, "VESKCallbackObj.appliOpen", [&](VESK2LoggerXmlGenRun& log) { values(log, ""); },
        [&] { return client_->appliOpen(sFileName, mode); },
        [&](VESK2LoggerXmlGenRun& log, uint32_t result) {
            values(log, "[in]");
            log.WriteDecimal("return", result);
        });
}

template <typename Buffer>
void VESKCallbackLogger::LogStream(VESKLogger::cb_names index, const char* name, const char* bufferReturnName,
                                   uint32_t streamId, uint32_t count, uint32_t* actualCount, Buffer* buffer,
                                   void (vadedi::VESKCallbackObj::*forward)(uint32_t, uint32_t, uint32_t*, Buffer*))
{
    auto head = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteDecimal(std::string("streamId") + in, streamId);
        log.WriteDecimal(std::string("count") + in, count);
        log.WriteDecimalPtrVal(std::string("actualCount") + out, actualCount);
    };
    LogCallback(
        index, name,
        [&](VESK2LoggerXmlGenRun& log) {
            head(log, "", "");
            WriteBufferText(log, "buffer", buffer, count);
        },
        [&] {
            (client_->*forward)(streamId, count, actualCount, buffer);
            return NoResult{};
        },
        [&](VESK2LoggerXmlGenRun& log, NoResult) {
            head(log, "[in]", "[out]");
            WriteBufferText(log, bufferReturnName, buffer, count);
        });
}

void VESKCallbackLogger::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    LogStream(VESKLogger::AppliInput, "VESKCallbackObj.appliInput", "buffer[out]", streamId, count, actualCount, buffer,
              &vadedi::VESKCallbackObj::appliInput);
}

void VESKCallbackLogger::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    LogStream(VESKLogger::AppliOutput, "VESKCallbackObj.appliOutput", "buffer[in]", streamId, count, actualCount,
              buffer, &vadedi::VESKCallbackObj::appliOutput);
}

uint32_t VESKCallbackLogger::appliClose(uint32_t streamID)
{
    return LogCallback(
        VESKLogger::AppliClose, "VESKCallbackObj.appliClose",
        [&](VESK2LoggerXmlGenRun& log) { log.WriteDecimal("streamID", streamID); },
        [&] { return client_->appliClose(streamID); },
        [&](VESK2LoggerXmlGenRun& log, uint32_t result) {
            log.WriteDecimal("streamID[in]", streamID);
            log.WriteDecimal("return", result);
        });
}

void VESKCallbackLogger::doString(const char* stringArg)
{
    LogCallback(
        VESKLogger::DoString, "VESKCallbackObj.doString",
        [&](VESK2LoggerXmlGenRun& log) { log.WriteCharString("stringArg", stringArg); },
        [&] {
            client_->doString(stringArg);
            return NoResult{};
        },
        [&](VESK2LoggerXmlGenRun& log, NoResult) { log.WriteCharString("stringArg[in]", stringArg); });
}

void VESKCallbackLogger::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in) {
        log.WriteExecMode(std::string("newMode") + in, newMode);
        log.WriteDecimal(std::string("bptNumber") + in, bptNumber);
    };
    LogCallback(
        VESKLogger::ModeChange, "VESKCallbackObj.modeChange", [&](VESK2LoggerXmlGenRun& log) { values(log, ""); },
        [&] {
            client_->modeChange(newMode, bptNumber);
            return NoResult{};
        },
        [&](VESK2LoggerXmlGenRun& log, NoResult) { values(log, "[in]"); });
}




void VESKCallbackLogger::LogNotice(VESKLogger::cb_names index, const char* name, const char* argumentName,
                                   uint32_t argument, void (vadedi::VESKCallbackObj::*forward)(uint32_t))
{
    LogCallback(
        index, name, [&](VESK2LoggerXmlGenRun& log) { log.WriteDecimal(argumentName, argument); },
        [&] {
            (client_->*forward)(argument);
            return NoResult{};
        },
        [&](VESK2LoggerXmlGenRun& log, NoResult) { log.WriteDecimal(std::string(argumentName) + "[in]", argument); });
}

void VESKCallbackLogger::LogNotice(VESKLogger::cb_names index, const char* name,
                                   void (vadedi::VESKCallbackObj::*forward)())
{
    LogCallback(
        index, name, nullptr,
        [&] {
            (client_->*forward)();
            return NoResult{};
        },
        NoReturnValues);
}

void VESKCallbackLogger::reset(uint32_t resetLevel)
{
    LogNotice(VESKLogger::Reset, "VESKCallbackObj.reset", "resetLevel", resetLevel, &vadedi::VESKCallbackObj::reset);
}

void VESKCallbackLogger::refresh(uint32_t refreshReason)
{
    LogNotice(VESKLogger::Refresh, "VESKCallbackObj.refresh", "refreshReason", refreshReason,
              &vadedi::VESKCallbackObj::refresh);
}

void VESKCallbackLogger::cycleTick()
{
    LogNotice(VESKLogger::CycleTick, "VESKCallbackObj.cycleTick", &vadedi::VESKCallbackObj::cycleTick);
}

void VESKCallbackLogger::killInterface()
{
    LogNotice(VESKLogger::KillInterface, "VESKCallbackObj.killInterface", &vadedi::VESKCallbackObj::killInterface);
}

uint32_t VESKCallbackLogger::LogExchange(VESKLogger::cb_names index, const char* name, const char* lengthName,
                                         const char* textName, uint32_t length, const char* text,
                                         uint32_t maxResponseLength, char* response,
                                         uint32_t (vadedi::VESKCallbackObj::*forward)(uint32_t, const char*, uint32_t,
                                                                                        char*))
{
    auto values = [&](VESK2LoggerXmlGenRun& log, const char* in, const char* out) {
        log.WriteDecimal(std::string(lengthName) + in, length);
        WriteBufferText(log, std::string(textName) + in, text, length);
        log.WriteDecimal(std::string("maxResponseLength") + in, maxResponseLength);
        WriteBufferText(log, std::string("response") + out, response, maxResponseLength);
    };
    return LogCallback(
        index, name, [&](VESK2LoggerXmlGenRun& log) { values(log, "", ""); },
        [&] { return (client_->*forward)(length, text, maxResponseLength, response); },
        [&](VESK2LoggerXmlGenRun& log, uint32_t result) {
            values(log, "[in]", "[out]");
            log.WriteDecimal("return", result);
        });
}

uint32_t VESKCallbackLogger::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                    char* response)
{
    return LogExchange(VESKLogger::Bypass, "VESKCallbackObj.bypass", "commandLength", "command", commandLength,
                       command, maxResponseLength, response, &vadedi::VESKCallbackObj::bypass);
}

uint32_t VESKCallbackLogger::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                          char* response)
{
    return LogExchange(VESKLogger::LookupSymbol, "VESKCallbackObj.lookupSymbol", "symbolLength", "symbol",
                       symbolLength, symbol, maxResponseLength, response, &vadedi::VESKCallbackObj::lookupSymbol);
}


}  // namespace VESK2Logger
