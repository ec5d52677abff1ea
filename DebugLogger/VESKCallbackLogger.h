#pragma once

// What a target sees in place of a client's callback object registered through the call
// logger: each callback is logged as a call of its own, numbered with the calls, and
// passed on to the client's object, whose result goes back unchanged.

#include <string>

#include "DebugLogger/VESKLogger.h"

namespace VESK2Logger {

class VESKCallbackLogger : public vadedi::VESKCallbackObj
{
public:
    // Neither is owned; `client` is never null.
    VESKCallbackLogger(VESKLogger& logger, vadedi::VESKCallbackObj* client) : logger_(logger), client_(client) {}
    VESKCallbackLogger(const VESKCallbackLogger&) = delete;
    VESKCallbackLogger& operator=(const VESKCallbackLogger&) = delete;

    vadedi::VESKCallbackObj* Client() const { return client_; }

    void SetCallbackLogCall(VESKLogger::cb_names index, bool on) { logger_.CallbackFlags()[index] = on; }
    void SetCompleteCallbackLog(bool on);
    void SetCallbackExecutionAPILog(bool on) { logger_.SetGroup(VESKLogGroup::CallbackExecution, on); }
    void SetCallbackExtensionAPILog(bool on) { logger_.SetGroup(VESKLogGroup::CallbackExtension, on); }
    void SetCallbackSemihostingAPILog(bool on) { logger_.SetGroup(VESKLogGroup::CallbackSemihosting, on); }

    vadedi::CAInterface* ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev) override;
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength, char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

private:
    template <typename Entry, typename Forward, typename Return>
    auto LogCallback(VESKLogger::cb_names index, const std::string& name, Entry entry, Forward forward,
                     Return onReturn)
    {
        return logger_.Log(
            name, logger_.CallbackFlags()[index], [&name](VESK2LoggerXmlGenRun& log) { return log.EnterVeskCall(name); },
            entry, forward, onReturn);
    }
    // The shape of bypass and lookupSymbol: a command text in, a response text back.
    uint32_t LogExchange(VESKLogger::cb_names index, const char* name, const char* lengthName, const char* textName,
                         uint32_t length, const char* text, uint32_t maxResponseLength, char* response,
                         uint32_t (vadedi::VESKCallbackObj::*forward)(uint32_t, const char*, uint32_t, char*));
    // A notice with one number (reset, refresh) or none (cycleTick, killInterface).
    void LogNotice(VESKLogger::cb_names index, const char* name, const char* argumentName, uint32_t argument,
                   void (vadedi::VESKCallbackObj::*forward)(uint32_t));
    void LogNotice(VESKLogger::cb_names index, const char* name, void (vadedi::VESKCallbackObj::*forward)());
    // The shape of appliInput and appliOutput.
    template <typename Buffer>
    void LogStream(VESKLogger::cb_names index, const char* name, const char* bufferReturnName, uint32_t streamId,
                   uint32_t count, uint32_t* actualCount, Buffer* buffer,
                   void (vadedi::VESKCallbackObj::*forward)(uint32_t, uint32_t, uint32_t*, Buffer*));

    VESKLogger& logger_;
    vadedi::VESKCallbackObj* client_;
};

}  // namespace VESK2Logger
