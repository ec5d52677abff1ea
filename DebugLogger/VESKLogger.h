#pragma once

// A logging proxy for a component debug target: it offers the target's interface,
// forwards every call unchanged, hands the target's result back unchanged and records
// each call as an element of a call log. Its companions, a callback logger per client
// callback object and a disassembler logger per target disassembler, write into the same
// log, number their events from the same counter and serialise on the proxy's mutex. The
// mutex is never held while the target, a client or a disassembler runs, so an event that
// arrives meanwhile interrupts the open element and the call is continued after it.

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "DebugLogger/VESK2LoggerXmlGenRun.h"
#include "DebugLogger/VESKLoggerIdentifiers.h"
#include "Framework/Debug/VESK.h"

namespace VESK2Logger {

class VESKCallbackLogger;
class VESKDisassemblerLogger;

class VESKLoggerException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

template <std::size_t N>
using VESKLogFlags = std::array<std::atomic<bool>, N>;

class VESKLogger : public vadedi::VESK
{
public:
    enum cb_names : uint32_t {
        AppliOpen,
        AppliInput,
        AppliOutput,
        AppliClose,
        ModeChange,
        Reset,
        CycleTick,
        KillInterface,
        Bypass,
        LookupSymbol,
        DoString,
        Refresh,
        CallbackObtainInterface,
    };
    enum disassmNames : uint32_t {
        GetType,
        GetModeCount,
        GetModeNames,
        GetCurrentMode,
        GetDisassembly,
        GetSourceReferenceForAddress,
        GetAddressForSourceReference,
        ReceiveModeName,
        ReceiveSourceReference,
        ReceiveDisassembly,
        DisassemblerObtainInterface,
        GetInstructionType,
    };

    // Throws VESKLoggerException for a null target. An empty parameter file name reads none.
    // With `failures`, the log's failed writes are added there rather than told one by one.
    VESKLogger(vadedi::VESK* target, std::string logName, std::string parameterFileName,
               std::shared_ptr<VESKLogFailures> failures = nullptr);
    ~VESKLogger() override;
    VESKLogger(const VESKLogger&) = delete;
    VESKLogger& operator=(const VESKLogger&) = delete;

    void ReadParameterFile(const std::string& fileName);
    void SetLogCall(int index, bool on) { callFlags_[index] = on; }
    void SetCompleteLog(bool on);
    void SetParameterAPILog(bool on) { SetGroup(VESKLogGroup::Parameter, on); }
    void SetSetupAPILog(bool on) { SetGroup(VESKLogGroup::Setup, on); }
    void SetBreakpointAPILog(bool on) { SetGroup(VESKLogGroup::Breakpoint, on); }
    void SetExecutionAPILog(bool on) { SetGroup(VESKLogGroup::Execution, on); }
    void SetRegisterAPILog(bool on) { SetGroup(VESKLogGroup::Register, on); }
    void SetMemoryAPILog(bool on) { SetGroup(VESKLogGroup::Memory, on); }
    void SetCacheAPILog(bool on) { SetGroup(VESKLogGroup::Cache, on); }
    void SetVirtualMemoryAPILog(bool on) { SetGroup(VESKLogGroup::VirtualMemory, on); }
    // Also every disassembler log flag.
    void SetDisassemblerAPILog(bool on) { SetGroup(VESKLogGroup::Disassembler, on); }
    void SetCAInterfaceLog(bool on) { SetGroup(VESKLogGroup::CAInterface, on); }
    // Sets every flag of the group, whatever table it lies in.
    void SetGroup(VESKLogGroup group, bool on);

    bool IsInRange(uint32_t callNo) const;
    bool GetWriteInParams() const { return writeInParams_; }
    void SetWriteInParams(bool on) { writeInParams_ = on; }
    void SetDeleteVesk(bool on) { deleteTarget_ = on; }
    void WriteComment(const std::string& text);
    // Why the log's file could not be opened; empty when it was.
    std::string OpenFailure() const { return writer_->OpenFailure(); }
    // Gives the log up, its file removed: for a run that is not to go on with it.
    void Discard();

    static uint32_t GetMaxCount(const uint32_t* actual, uint32_t desired);
    static std::string GetMaxCountString(const std::string& name, const uint32_t* actual, uint32_t desired);

    // For the companions.
    std::mutex& Mutex() { return mutex_; }
    const std::shared_ptr<VESK2LoggerXmlGenRun>& Writer() const { return writer_; }
    VESKLogFlags<kCallbackFlagCount>& CallbackFlags() { return callbackFlags_; }
    VESKLogFlags<kDisassemblerFlagCount>& DisassemblerFlags() { return disassemblerFlags_; }

    // One logged event: `enter` opens and numbers its element and returns the number;
    // `entry` (null for an event without arguments) writes the input parameters,
    // `onReturn` the results, each only when `flag` is set and the number is in range
    // (`entry` also needs the write-in-params switch). The mutex is free while `forward`
    // runs.
    template <typename Enter, typename Entry, typename Forward, typename Return>
    auto Log(const std::string& name, const std::atomic<bool>& flag, Enter enter, Entry entry, Forward forward,
             Return onReturn) -> decltype(forward())
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint32_t callNo = OpenElement(name, flag, enter, entry);
        lock.unlock();
        auto result = forward();
        lock.lock();
        CloseElement(name, flag, callNo, onReturn, result);
        return result;
    }
    // The same, but without `flag` or out of range the event leaves no element at all and
    // takes no number.
    template <typename Enter, typename Entry, typename Forward, typename Return>
    auto LogWhole(const std::string& name, const std::atomic<bool>& flag, Enter enter, Entry entry, Forward forward,
                  Return onReturn) -> decltype(forward())
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool logged = flag && IsInRange(writer_->GetCallNo() + 1);
        const uint32_t callNo = logged ? OpenElement(name, flag, enter, entry) : 0;
        lock.unlock();
        auto result = forward();
        lock.lock();
        if (logged)
            CloseElement(name, flag, callNo, onReturn, result);
        return result;
    }

    vadedi::CAInterface* ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev) override;
    vadedi::VESKReturn_t VESKXfaceGetFeatures(vadedi::VESKTargetFeatures_t* features) override;
    vadedi::VESKReturn_t VESKXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) override;
    vadedi::VESKReturn_t VESKXfaceAddCallback(vadedi::VESKCallbackObj* callback, char* enable) override;
    vadedi::VESKReturn_t VESKXfaceRemoveCallback(vadedi::VESKCallbackObj* callback) override;
    vadedi::VESKReturn_t VESKXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) override;
    vadedi::VESKReturn_t VESKGetTargetInfo(vadedi::VESKTargetInfo_t* targetInfo) override;
    vadedi::VESKReturn_t VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, vadedi::VESKParameterInfo_t* params) override;
    vadedi::VESKReturn_t VESKGetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param) override;
    vadedi::VESKReturn_t VESKGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                vadedi::VESKParameterValue_t* paramValuesOut) override;
    vadedi::VESKReturn_t VESKSetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                           vadedi::VESKFactoryErrorMessage_t* error) override;
    vadedi::VESKReturn_t VESKExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes, vadedi::VESKExecMode_t* execModes) override;
    vadedi::VESKReturn_t VESKExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels,
                                                vadedi::VESKResetLevel_t* resetLevels) override;
    vadedi::VESKReturn_t VESKExecSetMode(uint32_t execMode) override;
    vadedi::VESKReturn_t VESKExecGetMode(uint32_t* execMode) override;
    vadedi::VESKReturn_t VESKExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver) override;
    vadedi::VESKReturn_t VESKExecReset(uint32_t resetLevel) override;
    vadedi::VESKReturn_t VESKExecContinue() override;
    vadedi::VESKReturn_t VESKExecStop() override;
    vadedi::VESKReturn_t VESKExecGetExceptions(uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions,
                                               vadedi::VESKException_t* exceptions) override;
    vadedi::VESKReturn_t VESKExecAssertException(uint32_t exception, vadedi::VESKExceptionAction_t action) override;
    vadedi::VESKReturn_t VESKExecGetPipeStages(uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages,
                                               vadedi::VESKPipeStage_t* pipeStages) override;
    vadedi::VESKReturn_t VESKExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    vadedi::VESKPipeStageField_t* pipeStageFields) override;
    vadedi::VESKReturn_t VESKExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) override;
    vadedi::VESKReturn_t VESKExecUnloadApplication(const char* filename) override;
    vadedi::VESKReturn_t VESKExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumber, char* filenamesOut,
                                                       uint32_t filenameLength, char* parametersOut,
                                                       uint32_t parametersLength) override;
    vadedi::VESKReturn_t VESKGetInstructionCount(uint64_t& instructionCount) override;
    vadedi::VESKReturn_t VESKGetCycleCount(uint64_t& cycleCount, bool systemCycles) override;
    vadedi::VESKReturn_t VESKRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, vadedi::VESKRegGroup_t* groups) override;
    vadedi::VESKReturn_t VESKRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, vadedi::VESKRegInfo_t* registers) override;
    vadedi::VESKReturn_t VESKRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfComponents, uint32_t* components) override;
    vadedi::VESKReturn_t VESKRegWrite(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numOfRegsWritten,
                                      uint8_t doSideEffects) override;
    vadedi::VESKReturn_t VESKRegRead(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t* numRegsRead,
                                     uint8_t doSideEffects) override;
    uint64_t VESKGetPC() override;
    uint64_t VESKGetPC(bool* is_virtual) override;
    vadedi::VESKReturn_t VESKGetCommitedPCs(int32_t startIndex, int32_t desiredCount, int32_t* actualCount,
                                            uint64_t* pcs) override;
    vadedi::VESKReturn_t VESKMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces,
                                          vadedi::VESKMemSpaceInfo_t* memSpaces) override;
    vadedi::VESKReturn_t VESKMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks,
                                          vadedi::VESKMemBlockInfo_t* memBlocks) override;
    vadedi::VESKReturn_t VESKMemWrite(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) override;
    vadedi::VESKReturn_t VESKMemRead(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override;
    vadedi::VESKReturn_t VESKMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays,
                                            uint32_t* actualNumOfActiveOverlays, uint32_t* overlays) override;
    vadedi::VESKReturn_t VESKBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                        vadedi::VESKBptDescription_t* breakpoints) override;
    vadedi::VESKReturn_t VESKBptRead(uint32_t breakpointId, vadedi::VESKBptRequest_t* requestOut) override;
    vadedi::VESKReturn_t VESKBptSet(vadedi::VESKBptRequest_t* request, uint32_t* breakpoint) override;
    vadedi::VESKReturn_t VESKBptClear(uint32_t breakpointId) override;
    vadedi::VESKReturn_t VESKBptConfigure(uint32_t breakpointId, vadedi::VESKBptConfigure_t configuration) override;
    vadedi::VESKReturn_t VESKGetCacheInfo(uint32_t memSpaceID, vadedi::VESKCacheInfo_t* cacheInfo) override;
    vadedi::VESKReturn_t VESKCacheRead(vadedi::VESKAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags,
                                       bool* is_dirty, bool* is_valid, uint32_t* numLinesRead,
                                       bool doSideEffects) override;
    vadedi::VESKReturn_t VESKCacheWrite(vadedi::VESKAddr_t addr, uint32_t linesToWrite, const uint8_t* data,
                                        const uint8_t* tags, const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, bool doSideEffects) override;
    vadedi::VESKDisassembler* VESKGetDisassembler() override;
    vadedi::VESKAddrComplete_t VirtualToPhysical(vadedi::VESKAddrComplete_t vaddr) override;
    vadedi::VESKAddrComplete_t PhysicalToVirtual(vadedi::VESKAddrComplete_t paddr) override;

private:
    // Under the mutex: the element's head and input parameters, then the flush that leaves
    // its closing tag as the file's tail while the event is forwarded.
    template <typename Enter, typename Entry>
    uint32_t OpenElement(const std::string& name, const std::atomic<bool>& flag, Enter& enter, Entry& entry)
    {
        VESK2LoggerXmlGenRun& log = *writer_;
        const uint32_t callNo = enter(log);
        if constexpr (!std::is_null_pointer<Entry>::value) {
            if (flag && IsInRange(callNo) && writeInParams_) {
                log.WriteIdent("in_params", true, true);
                entry(log);
                log.WriteIdent("in_params", false, true);
            }
        }
        log.FlushOutput(false, name);
        return callNo;
    }
    // Under the mutex: the continuation, the results and the closing tag.
    template <typename Return, typename Result>
    void CloseElement(const std::string& name, const std::atomic<bool>& flag, uint32_t callNo, Return& onReturn,
                      const Result& result)
    {
        VESK2LoggerXmlGenRun& log = *writer_;
        const std::string closing = log.WriteContinueFunction(callNo, name);
        if (flag && IsInRange(callNo))
            onReturn(log, result);
        log.WriteIdent(closing, false, true);
        log.FlushOutput(true, "");
    }
    // The names under which a counted list call writes its arguments.
    struct ListNames
    {
        const char* start;
        const char* desired;
        const char* actual;
        const char* items;
    };

    // A call of the proxy, numbered by EnterVeskCall and governed by its call log flag.
    template <typename Entry, typename Forward, typename Return>
    auto LogCall(uint32_t index, const std::string& name, Entry entry, Forward forward, Return onReturn)
    {
        return Log(
            name, callFlags_[index], [&name](VESK2LoggerXmlGenRun& log) { return log.EnterVeskCall(name); }, entry,
            forward, onReturn);
    }
    // An argument some list calls take before the start index.
    struct LeadArgument
    {
        const char* name;
        uint32_t value;
    };
    // A counted list call: start index, desired count, actual count, records. `write`
    // renders the records; `suffixed` adds "[in]" and "[out]" to the names on return;
    // `learn` reads the returned records into a table, under the mutex, logged or not.
    template <typename T, typename Write, typename Forward>
    vadedi::VESKReturn_t LogList(uint32_t index, const char* name, const ListNames& names, uint32_t start,
                                 uint32_t desired, const uint32_t* actual, const T* items, Write write,
                                 Forward forward, bool suffixed = true, LeadArgument lead = {nullptr, 0},
                                 const std::function<void()>& learn = {})
    {
        const std::string in = suffixed ? "[in]" : "";
        const std::string out = suffixed ? "[out]" : "";
        return LogCall(
            index, name,
            [&](VESK2LoggerXmlGenRun& log) {
                if (lead.name)
                    log.WriteDecimal(lead.name, lead.value);
                log.WriteDecimal(names.start, start);
                log.WriteDecimal(names.desired, desired);
                log.WriteDecimalPtrVal(names.actual, actual);
                write(log, names.items, items, desired);
            },
            [&] {
                const vadedi::VESKReturn_t status = forward();
                if (learn) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    learn();
                }
                return status;
            },
            [&](VESK2LoggerXmlGenRun& log, vadedi::VESKReturn_t status) {
                if (lead.name)
                    log.WriteDecimal(lead.name + in, lead.value);
                log.WriteDecimal(names.start + in, start);
                log.WriteDecimal(names.desired + in, desired);
                log.WriteDecimalPtrVal(names.actual + out, actual);
                write(log, GetMaxCountString(names.items + out, actual, desired), items, GetMaxCount(actual, desired));
                log.WriteReturnType("return", status);
            });
    }
    struct CacheTransfer
    {
        vadedi::VESKAddr_t addr;
        const char* linesName;
        uint32_t lines;
        const bool* isDirty;
        const bool* isValid;
        const char* doneName;
        const uint32_t* done;
        bool doSideEffects;
        bool write;
    };
    // Cache lines read or written; their data and tags are logged only as unknown when
    // the space's cache was never described.
    vadedi::VESKReturn_t LogCacheTransfer(uint32_t index, const char* name, const CacheTransfer& transfer,
                                          const std::function<vadedi::VESKReturn_t()>& forward);
    vadedi::VESKReturn_t LogRegisterTransfer(uint32_t index, const char* name, uint32_t regCount,
                                             vadedi::VESKReg_t* reg, uint32_t* done, const char* doneName,
                                             uint8_t doSideEffects,
                                             const std::function<vadedi::VESKReturn_t()>& forward);
    void ReadParameterLine(const std::string& line);
    VESKCallbackLogger* FindCallbackLogger(vadedi::VESKCallbackObj* client);

    std::mutex mutex_;
    VESKLogFlags<kCallbackFlagCount> callbackFlags_;
    VESKLogFlags<kDisassemblerFlagCount> disassemblerFlags_;
    vadedi::VESK* target_;
    std::list<std::unique_ptr<VESKCallbackLogger>> callbackLoggers_;
    // Taken off by VESKXfaceRemoveCallback: the target may still hold them.
    std::list<std::unique_ptr<VESKCallbackLogger>> removedCallbackLoggers_;
    std::atomic<bool> writeInParams_{false};
    std::shared_ptr<VESK2LoggerXmlGenRun> writer_;
    VESKLogFlags<kCallFlagCount> callFlags_;
    std::atomic<uint32_t> fromCallNo_{0};
    std::atomic<uint32_t> toCallNo_{0};
    std::atomic<bool> deleteTarget_{false};
    CacheInfoMap cacheInfos_;
    RegisterNameMap registerNames_;
    MemSpaceNameMap memSpaceNames_;
    std::map<vadedi::VESKDisassembler*, std::unique_ptr<VESKDisassemblerLogger>> disassemblerLoggers_;
};

}  // namespace VESK2Logger
