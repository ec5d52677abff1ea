#pragma once

// The generic debug target of a component: the component debug interface implemented
// once over the tables a component supplies (registers with their accessors, parameters
// with theirs), the ports that link it to its component and to the simulation engine,
// the callbacks registered by debuggers, and the hand-over of calls made on other
// threads to the simulation thread.
//
// Register numbers a debugger sees are positions in the order registers were added,
// followed by the registers imported from sub-component targets; a component's own
// register id is only the key handed back to its accessors (and of its compound
// register). Group ids are dense in the order group names first occur, imported groups
// after the target's own.
//
// The virtual operations after those of vadedi::VESK are part of the binary interface
// of derived debug classes: their order is fixed.

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Connectors/FastDelegate.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/SimExecutionControlProtocol.h"
#include "Framework/Debug/UserVESKImplementationProtocol.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Debug/VESKExecutionControlProtocol.h"
#include "Framework/Debug/VESKProtocol.h"
#include "Framework/Debug/VESKRecords.h"

namespace vadedi {

// A text of a target's features kept at its own length; AssignString() keeps what the
// record's fixed array would, whatever size the caller names (derived targets pass the
// size of the member they write).
class RecordText
{
public:
    const char* c_str() const { return text.c_str(); }

private:
    friend void AssignString(RecordText& dst, const char* src, std::size_t size);
    std::string text;
};

inline void AssignString(RecordText& dst, const char* src, std::size_t)
{
    dst.text.assign(src ? src : "", src ? strnlen(src, VESK_TEXT_SIZE - 1) : 0);
}

}  // namespace vadedi

namespace fab {

class ComponentBase;
class ComponentTrace;

// A target's features as its debugger record carries them, the four texts at their own
// length instead of in 1 KiB arrays: a platform has hundreds of debug targets.
struct TargetFeatures
{
    vadedi::RecordText targetName;
    vadedi::RecordText targetVersion;
    uint32_t nrBreakpointsAvailable = 0;
    uint8_t fOverlaySupportAvailable = 0;
    uint8_t fProfilingAvailable = 0;
    uint32_t nrResetLevels = 0;
    uint32_t nrExecModes = 0;
    uint32_t nrExceptions = 0;
    uint32_t nrMemSpaces = 0;
    uint32_t nrRegisterGroups = 0;
    uint32_t nrPipeStages = 0;
    uint32_t nPCRegNum = 0xFFFFFFFF;  // none
    uint16_t handledBreakpoints = 0;
    uint32_t nrOfHWThreads = 0;
    bool nExtendedTargetFeaturesRegNumValid = false;
    uint32_t nExtendedTargetFeaturesRegNum = 0xFFFFFFFF;
    vadedi::RecordText canonicalRegisterDescription;
    vadedi::RecordText canonicalMemoryDescription;
    uint8_t canCompleteMultipleInstructionsPerCycle = 0;

    vadedi::VESKTargetFeatures_t record() const;
};
class Params;
class SVESK;

// What a component's memory functions learn about the access: the MAUs of one unit, the
// bytes per MAU (both 0 for a translation) and the block's user data.
struct MemoryAccessContext
{
    uint32_t mauCount;
    uint32_t bytesPerMau;
    void* userData;
};

class VESKBase : public vadedi::VESK
{
public:
    // Pointer accessors work on the register's variable through a byte buffer, least
    // significant byte first; the by-id accessors get the register's id. Their results
    // are VESKReturn_t values.
    using RegisterReadAccessor = fastdelegate::FastDelegate3<void*, unsigned char*, bool, vadedi::VESKReturn_t>;
    using RegisterWriteAccessor = fastdelegate::FastDelegate3<void*, const unsigned char*, bool, vadedi::VESKReturn_t>;
    using RegisterReadById = fastdelegate::FastDelegate3<unsigned, uint64_t*, bool, int>;
    using RegisterReadStringById = fastdelegate::FastDelegate3<unsigned, std::string&, bool, int>;
    using RegisterWriteById = fastdelegate::FastDelegate3<unsigned, const uint64_t*, bool, int>;
    using RegisterWriteStringById = fastdelegate::FastDelegate3<unsigned, const std::string&, bool, int>;

    using ParameterReadInt = fastdelegate::FastDelegate2<unsigned, int64_t*, int>;
    using ParameterReadString = fastdelegate::FastDelegate2<unsigned, std::string&, int>;
    using ParameterWriteInt = fastdelegate::FastDelegate2<unsigned, const int64_t*, int>;
    using ParameterWriteString = fastdelegate::FastDelegate2<unsigned, const std::string&, int>;

    // A block's memory functions. Word functions take the component's space id, the block
    // number, the offset in MAUs from the block start, the MAUs of the unit and one value per
    // MAU; their results map to statuses as AccessFuncResultToVESKReturn_t() does. Byte
    // functions take the user data, the offset, the block start, the unit's bytes and its
    // size in bytes.
    using MemoryWordWrite =
        fastdelegate::FastDelegate7<uint32_t, uint32_t, uint64_t, uint32_t, const uint64_t*, bool, MemoryAccessContext*, int>;
    using MemoryWordRead =
        fastdelegate::FastDelegate7<uint32_t, uint32_t, uint64_t, uint32_t, uint64_t*, bool, MemoryAccessContext*, int>;
    using MemoryByteWrite =
        fastdelegate::FastDelegate6<void*, uint32_t, uint64_t, const uint8_t*, uint32_t, bool, vadedi::VESKReturn_t>;
    using MemoryByteRead =
        fastdelegate::FastDelegate6<void*, uint32_t, uint64_t, uint8_t*, uint32_t, bool, vadedi::VESKReturn_t>;
    // Run functions serve consecutive units in one call, for a target that has a faster way
    // than unit by unit: they take the offset in MAUs from the block start, the MAUs of a
    // unit, the number of units and the debugger's bytes of them, and give the number of
    // units done, in order from the first: fewer than asked when one failed.
    using MemoryRunWrite = fastdelegate::FastDelegate5<uint64_t, uint32_t, uint32_t, const uint8_t*, bool, uint32_t>;
    using MemoryRunRead = fastdelegate::FastDelegate5<uint64_t, uint32_t, uint32_t, uint8_t*, bool, uint32_t>;
    // (virtual address, space number, physical address out, always 0, context): 0 on success.
    using MemoryTranslate = fastdelegate::FastDelegate5<uint64_t, uint32_t, uint64_t*, uint32_t, MemoryAccessContext*, int>;

    static constexpr size_t SupportedMultiplesCount = 32;

    struct MemoryBlock
    {
        std::string name;
        std::string description;
        uint16_t parentID = 0xFFFF;
        uint64_t startAddress = 0;
        uint64_t size = 0;  // in MAUs
        uint32_t cyclesToAccess = 0;
        vadedi::VESKMemReadWrite_t readWrite = vadedi::VESK_MEM_ReadWrite;
        void* userData = nullptr;
        MemoryWordWrite writeWord;
        MemoryByteWrite writeBytes;
        MemoryWordRead readWord;
        MemoryByteRead readBytes;
        // Taken before the word and byte functions when bound.
        MemoryRunWrite writeRun;
        MemoryRunRead readRun;
        MemoryTranslate translate;
        std::array<uint32_t, SupportedMultiplesCount> supportedMultiplesOfMAU{};
        uint8_t endianness = 0;
        uint8_t invariance = 0;

        bool contains(uint64_t address) const { return address >= startAddress && address - startAddress < size; }
    };

    struct MemorySpace
    {
        std::string name;
        std::string description;
        uint32_t id = 0;  // the component's own id
        uint32_t bitsPerMau = 8;
        uint64_t maxAddress = 0;
        char isProgramMemory = 0;
        std::vector<MemoryBlock> blocks;
        // Whether memory breakpoints triggering on reads or writes may be set; off until the
        // component allows them.
        uint8_t readBreakpointsAllowed = 0;
        uint8_t writeBreakpointsAllowed = 0;
        uint8_t endianness = 0;
        uint8_t invariance = 0;
        int32_t isVirtualMemory = 0;
        uint32_t isCache = 0;
    };

    struct Breakpoint
    {
        uint32_t id;
        vadedi::VESKBptRequest_t request;
        uint32_t unitSize;  // bytes read for a memory breakpoint's value
        uint64_t value;     // snapshot of the watched unit or register
    };

    // Widest register value served, and the words it takes.
    static constexpr uint32_t MaxRegisterBits = 1024;
    static constexpr size_t MaxRegisterWords = MaxRegisterBits / 64;

    // The static description of one register or bit field. The caller owns every text
    // and the symbol table; the target copies the texts and keeps the symbol pointer.
    struct RegInfo
    {
        const char* name;  // "PC_MEMSPACE" marks the register naming the program counter's space
        const char* groups;  // comma-separated group names; empty for a field
        uint32_t regId;
        uint32_t bitsWide;
        vadedi::VESKRegDisplay_t display;  // VESK_REGTYPE_STRING selects the text paths
        const char* description;
        vadedi::VESKRegAccessAttribute_t attribute;
        RegisterReadAccessor read;
        RegisterWriteAccessor write;
        void* variable;  // a std::string* for a string register
        bool hasSideEffects;
        uint32_t lsbOffset;  // of a field within its compound register
        bool isPipeStageField;
        const char* fpFormat;  // with VESK_REGTYPE_FLOAT
        uint32_t numSymbols;   // with VESK_REGTYPE_SYMBOL
        const char* const* symbols;
        bool pseudoRegister;
        bool hasInstanceSpecific;  // construct() gives it the next instance part
        int32_t parentRegId;       // -1, or the regId of the compound register of a field
        RegisterReadById readById;
        RegisterReadStringById readStringById;
        RegisterWriteById writeById;
        RegisterWriteStringById writeStringById;
        int32_t dwarfIndex;  // -1 when none
        // Carried and copied, never interpreted.
        uint32_t userValue0;
        uint32_t userValue1;
        bool userFlag;
        bool readBreakpointAllowed;
        bool writeBreakpointAllowed;
    };

    // The part of a register description that differs per component instance; it
    // replaces the same fields of its RegInfo.
    struct RegInfoInstanceSpecific
    {
        void* variable;
        RegisterReadAccessor read;
        RegisterWriteAccessor write;
        RegisterReadById readById;
        RegisterReadStringById readStringById;
        RegisterWriteById writeById;
        RegisterWriteStringById writeStringById;
    };

    // One parameter's accessors; their results are VESKReturn_t values.
    struct ParamInfo
    {
        uint32_t id;
        ParameterReadInt readInt;
        ParameterReadString readString;
        ParameterWriteInt writeInt;
        ParameterWriteString writeString;
    };

    // Where a string register's text is assembled across the 16-byte slices.
    struct RegInfoInternal
    {
        std::string text;
    };

    // What a register number stands for when it was imported from a sub-target; empty
    // (no sub-target) for an own register.
    struct IdInfo
    {
        std::string localName;
        uint32_t subRegNumber = 0;
        vadedi::VESK* subTarget = nullptr;
        uint32_t runLength = 0;  // registers of its imported group from this one on, itself included
    };

    // Where an imported group or memory space comes from; empty for an own group.
    struct ImportEntry
    {
        std::string prefix;
        uint32_t subIndex = 0;
        vadedi::VESK* subTarget = nullptr;
        uint32_t runLength = 0;  // memory spaces only
    };

    // Parameters of a component whose parameters are all fixed at instantiation: values
    // read from its parameter set (or the defaults), served read-only.
    class WhenOnlyNonRuntimeParameters
    {
    public:
        WhenOnlyNonRuntimeParameters(VESKBase* target, uint32_t parameterCount,
                                     const vadedi::VESKParameterInfo_t* parameters, const Params& params);

        int readInt(unsigned id, int64_t* value);
        int readString(unsigned id, std::string& value);
        int refuseInt(unsigned id, const int64_t* value);
        int refuseString(unsigned id, const std::string& value);

    private:
        std::map<uint32_t, int64_t> intValues;
        std::map<uint32_t, std::string> stringValues;
    };

    // Fans every event out to the callback objects debuggers registered, in registration
    // order. The registrations are read under a lock, the deliveries made without it, so
    // a callback may call back into the same target.
    class CallbackObj : public vadedi::VESKCallbackObj
    {
    public:
        explicit CallbackObj(VESKBase* target);
        ~CallbackObj() override;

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
        uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                        char* response) override;
        uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                              char* response) override;
        void refresh(uint32_t refreshReason) override;

        // 3 for a null callback or enable array; re-adding replaces the enable flags.
        vadedi::VESKReturn_t addCallback(vadedi::VESKCallbackObj* callback, const char* enable);
        // 3 for a null or unregistered callback.
        vadedi::VESKReturn_t removeCallback(vadedi::VESKCallbackObj* callback);
        bool hasCallback(vadedi::VESKCallbackType_t type);

    private:
        struct Registration
        {
            vadedi::VESKCallbackObj* callback;
            std::array<char, vadedi::VESK_CB_COUNT> enable;
        };
        std::vector<Registration> snapshot();
        // Calls `deliver` for every registration enabling `type` until it answers false.
        template <class Deliver>
        void deliverToEnabled(vadedi::VESKCallbackType_t type, Deliver&& deliver);
        template <class Deliver>
        void deliverTo(const std::vector<Registration>& chosen, vadedi::VESKCallbackType_t type, Deliver&& deliver);

        TxMutex mutex;
        std::vector<Registration> registrations;
        VESKBase* target;
        vadedi::CAInterfaceRegistry registry;
    };

    VESKBase(const std::string& name, ComponentBase* simulationEngine);
    ~VESKBase() override;
    VESKBase(const VESKBase&) = delete;
    VESKBase& operator=(const VESKBase&) = delete;

    // Second construction stage, run by the constructor.
    void constructor(ComponentBase* simulationEngine);
    // Fills the register and parameter tables, once; one instance part is taken, in
    // order, per entry with hasInstanceSpecific set, while parts remain. Non-zero, and
    // nothing done, when the tables were finalised already.
    int construct(const RegInfo* regs, unsigned regCount, const RegInfoInstanceSpecific* instanceParts,
                  unsigned instanceCount, const ParamInfo* params, unsigned paramCount,
                  const vadedi::VESKParameterInfo_t* paramInfos, unsigned paramInfoCount);
    // 1 when added, 0 when rejected.
    int AddRegister(const RegInfo& reg, const RegInfoInstanceSpecific& instance);
    int AddRegister(const char* name, const char* groups, uint32_t regId, uint32_t bitsWide,
                    vadedi::VESKRegDisplay_t display, const char* description,
                    vadedi::VESKRegAccessAttribute_t attribute, RegisterReadAccessor read,
                    RegisterWriteAccessor write, void* variable, bool hasSideEffects, bool isPipeStageField,
                    const char* fpFormat, uint32_t numSymbols, const char* const* symbols, bool pseudoRegister,
                    bool hasInstanceSpecific, RegisterReadById readById, RegisterReadStringById readStringById,
                    RegisterWriteById writeById, RegisterWriteStringById writeStringById, int32_t dwarfIndex,
                    uint32_t userValue0, uint32_t userValue1, bool userFlag, bool readBreakpointAllowed,
                    bool writeBreakpointAllowed);
    // A bit field of the compound register whose regId is `parentRegId`, read and written
    // through that register's id.
    int AddRegisterField(const char* name, uint32_t parentRegId, uint32_t bitsWide, vadedi::VESKRegDisplay_t display,
                         const char* description, uint32_t lsbOffset, bool hasSideEffects, const char* fpFormat,
                         uint32_t numSymbols, const char* const* symbols);
    void ProcessRegisterGroups(unsigned regNumber);
    // For a target that declares its registers only when they are needed: `declare` runs
    // once, before the register tables are next used (a query, an access, an import or a
    // direct addition), and adds the registers then. Pending declarations run in the
    // order they were asked for; one asked for while they run runs after them.
    void declareRegistersWhenNeeded(fastdelegate::FastDelegate0<void> declare);
    // Whether a register of this display, width and LSB offset fits the value buffer.
    static bool fitsValueBuffer(vadedi::VESKRegDisplay_t display, uint32_t bitsWide, uint32_t lsbOffset);

    // vadedi::CAInterface and vadedi::VESK.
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
                                                       uint32_t* actualNumberOfApplications, char* filenamesOut,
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

    // The operations the target adds, in this fixed order.
    virtual void veskExecPort_callbackModeChangeRun();
    virtual void veskExecPort_callbackModeChangeStop();
    virtual void veskExecPort_callbackKillInterface();
    virtual void veskExecPort_callbackMessage(const std::string& text);
    virtual void veskExecPort_callbackReset(unsigned level);
    virtual void modeChangeCallback(int mode, unsigned bptNumber);
    virtual void veskPort_simShutdown();
    virtual void veskPort_veskRefresh(unsigned reason);
    virtual void SignalBreakpoint(unsigned bptNumber);
    virtual void StopSimulation();
    // Bodies of the calls that may be handed to the simulation thread.
    virtual vadedi::VESKReturn_t simthread_VESKXfaceBypass(uint32_t commandLength, const char* command,
                                                           uint32_t maxResponseLength, char* response);
    virtual vadedi::VESKReturn_t simthread_VESKRegWrite(uint32_t regCount, vadedi::VESKReg_t* reg,
                                                        uint32_t* numOfRegsWritten, uint8_t doSideEffects);
    virtual vadedi::VESKReturn_t simthread_VESKRegRead(uint32_t regCount, vadedi::VESKReg_t* reg,
                                                       uint32_t* numRegsRead, uint8_t doSideEffects);
    virtual vadedi::VESKReturn_t simthread_VESKMemWrite(vadedi::VESKAddrComplete_t startAddress,
                                                        uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                                        const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                                        uint8_t doSideEffects);
    virtual vadedi::VESKReturn_t simthread_VESKMemRead(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToRead,
                                                       uint32_t unitSizeInBytes, uint8_t* data,
                                                       uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects);
    virtual vadedi::VESKReturn_t simthread_VESKExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                                   const char* parameters);
    virtual vadedi::VESKReturn_t VESKSetParametersNoRefresh(uint32_t parameterCount,
                                                            vadedi::VESKParameterValue_t* parameters,
                                                            vadedi::VESKFactoryErrorMessage_t* error);
    virtual vadedi::VESKReturn_t VESKGetNumberOfInstructions(unsigned* count);
    // Default by-id accessors: a derived class serves its registers here by id.
    virtual int RegisterRead(unsigned id, uint64_t* value, bool sideEffects);
    virtual int RegisterReadString(unsigned id, std::string& value, bool sideEffects);
    virtual int RegisterWrite(unsigned id, const uint64_t* value, bool sideEffects);
    virtual int RegisterWriteString(unsigned id, const std::string& value, bool sideEffects);

    // Built-in pointer accessors over variables of 1 (a bool-sized byte), 8, 16, 32 and
    // 64 bits.
    vadedi::VESKReturn_t register_access_read_func_1bit(void* variable, unsigned char* buffer, bool sideEffects);
    vadedi::VESKReturn_t register_access_read_func_8bit(void* variable, unsigned char* buffer, bool sideEffects);
    vadedi::VESKReturn_t register_access_read_func_16bit(void* variable, unsigned char* buffer, bool sideEffects);
    vadedi::VESKReturn_t register_access_read_func_32bit(void* variable, unsigned char* buffer, bool sideEffects);
    vadedi::VESKReturn_t register_access_read_func_64bit(void* variable, unsigned char* buffer, bool sideEffects);
    vadedi::VESKReturn_t register_access_write_func_1bit(void* variable, const unsigned char* buffer, bool sideEffects);
    vadedi::VESKReturn_t register_access_write_func_8bit(void* variable, const unsigned char* buffer, bool sideEffects);
    vadedi::VESKReturn_t register_access_write_func_16bit(void* variable, const unsigned char* buffer,
                                                          bool sideEffects);
    vadedi::VESKReturn_t register_access_write_func_32bit(void* variable, const unsigned char* buffer,
                                                          bool sideEffects);
    vadedi::VESKReturn_t register_access_write_func_64bit(void* variable, const unsigned char* buffer,
                                                          bool sideEffects);

    // Parameter tables; ids already present keep their first entry.
    void setParameterInfo(const ParamInfo* params, size_t paramCount, const vadedi::VESKParameterInfo_t* paramInfos,
                          size_t paramInfoCount);
    // Serves the described parameters read-only with their values from `params`.
    void setParameterInfoWhenOnlyNonRuntimeParameters(uint32_t parameterCount,
                                                      const vadedi::VESKParameterInfo_t* parameters,
                                                      const Params& params);

    // Memory: spaces and blocks in the order added; debuggers see positions.
    void AddMemorySpace(const std::string& name, const std::string& description, uint32_t id, uint32_t bitsPerMau,
                        uint64_t maxAddress, char isProgramMemory, uint8_t endianness, uint8_t invariance,
                        int32_t isVirtualMemory, uint32_t isCache);
    // The new block, to bind its functions; valid until the next block of the space. Throws
    // std::invalid_argument for a space id never added.
    MemoryBlock& AddMemoryBlock(uint32_t spaceId, const std::string& name, const std::string& description,
                                uint16_t parentID, uint64_t startAddress, uint64_t size, uint32_t cyclesToAccess,
                                vadedi::VESKMemReadWrite_t readWrite, const uint32_t* supportedMultiplesOfMAU,
                                void* userData, uint8_t endianness, uint8_t invariance);
    // The space added under the component's id `spaceId`, or null.
    MemorySpace* findMemorySpace(uint32_t spaceId);
    // The block number containing `address` in one of the own spaces, else 0xFFFFFFFF.
    uint32_t findRootBlock(const vadedi::VESKAddr_t& address) const;

    // Text commands: whether `command` is `prefix` (rest null) or begins with it, `rest`
    // then pointing behind it; false for an empty or null command.
    static bool IsBypassCommand(unsigned commandLength, const char* command, const char* prefix, const char** rest);
    // Whether VESKXfaceBypass hands the command to the simulation thread.
    static bool doProxyVESKXfaceBypass(unsigned commandLength, const char* command);

    // Breakpoints.
    size_t GetNumberOfBreakpoints() const;
    const Breakpoint* FindBreakpoint(uint32_t id) const;
    void RemoveInternalInstStepBpt();
    // Takes every memory and register breakpoint's value snapshot again.
    void ResetInternal();
    uint32_t getInternalStepBreakpointId() const { return internalStepBreakpointId; }

    // Sub-component import: sub-targets registered before the first query after the
    // import was enabled appear as this target's groups, registers and memory spaces.
    void EnableSubComponentVESKImport() { subComponentImportEnabled = true; }
    void ImportVESK(vadedi::VESK* target, const std::string& name);
    void ImportSubcomponentVESK();

    // The last error text: "Error in VESK: " and the formatted text.
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "Warning: " and the formatted text, to the registered callbacks.
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Connects the execution-control ports to the engine's "veskExec" and "simExec".
    void setSimulationEngine(ComponentBase* engine);
    // Whether calls on this thread must be handed to the simulation thread.
    bool doVESKproxy();

    const std::string& getName() const { return name; }
    // The slice of a multi-slice register value being served, for accessors.
    uint16_t getCurrentOffset128() const { return currentOffset128; }
    int32_t getPcMemSpaceIndex() const { return pcMemSpaceIndex; }
    VESKExecutionControlProtocolFabrion& getVESKExecPort() { return veskExecPort; }
    SimExecutionControlProtocolFabrion& getSimExecPort() { return simExecPort; }
    VESKProtocol& getVESKPort();
    UserVESKImplementationProtocol& getUserVESKPort();
    CallbackObj& getCallbackObj() { return *callbackObj; }

protected:
    TargetFeatures features;
    // The last breakpoint id handed out.
    uint32_t breakpointCounter = 0;

private:
    struct GroupEntry
    {
        vadedi::VESKRegGroup_t record;
        std::vector<uint32_t> registers;  // own groups: the member register numbers
        ImportEntry import;               // imported groups: where they come from
        uint32_t baseRegisterNumber = 0;  // imported groups: number of their first register
    };
    // The debugger's record of a register is made when it asks: the record carries three
    // 1 KiB texts, and a platform has thousands of registers. The texts are shared: every
    // instance of a kind of component has registers of the same names.
    struct RegisterEntry
    {
        const std::string* name = nullptr;
        const std::string* description = nullptr;
        const std::string* fpFormat = nullptr;
        vadedi::VESKRegDetails_t details{vadedi::VESK_REGTYPE_Simple, 0};
        RegInfo info;
        RegInfoInternal internal;
    };
    vadedi::VESKRegInfo_t registerRecord(uint32_t regNumber) const;

    // The user port's `behaviour` when the port was made and the behaviour has a
    // binding, else null: asking must not make the port, as every debug target is asked
    // for its features at start and few ever bind the port.
    template <class Behaviour>
    Behaviour* boundUserBehaviour(Behaviour UserVESKImplementationProtocol::*behaviour)
    {
        if (!userVESKPortReady.load(std::memory_order_acquire))
            return nullptr;
        Behaviour& bound = (*userVESKPort).*behaviour;
        return bound.empty() ? nullptr : &bound;
    }

    // Import pending, pcMemSpaceIndex reset and finalisation: what every table query does
    // first.
    void prepareTableQuery();
    // Runs the pending register declaration, if any.
    void declarePendingRegisters();
    void finalise();
    unsigned ownMemorySpaceCount() const;
    void bindDefaultAccessors(RegInfo& reg, uint32_t regNumber);
    vadedi::VESKReturn_t readOwnRegister(RegisterEntry& entry, vadedi::VESKReg_t& record, bool sideEffects);
    vadedi::VESKReturn_t writeOwnRegister(RegisterEntry& entry, const vadedi::VESKReg_t& record, bool sideEffects);
    vadedi::VESKReturn_t readOwnString(RegisterEntry& entry, vadedi::VESKReg_t& record, bool sideEffects);
    vadedi::VESKReturn_t writeOwnString(RegisterEntry& entry, const vadedi::VESKReg_t& record, bool sideEffects);
    // The value as words in which the register's bit i is bit i; the bytes of a pointer
    // accessor start at the word of the lowest bit.
    vadedi::VESKReturn_t fetchRegisterWords(RegisterEntry& entry, uint64_t* words, bool sideEffects);
    vadedi::VESKReturn_t storeRegisterWords(RegisterEntry& entry, const uint64_t* words, bool sideEffects);
    vadedi::VESKReturn_t readStringPieces(const RegInfo& info, std::string& text, bool sideEffects);
    vadedi::VESKReturn_t writeStringPieces(const RegInfo& info, const std::string& text, bool sideEffects);
    // Imported registers from record `first` on, one sub-target call per run.
    template <class Access>
    vadedi::VESKReturn_t accessImportedRun(uint32_t regCount, vadedi::VESKReg_t* reg, uint32_t first,
                                           uint32_t& done, Access&& access);
    // Runs `body` on the simulation thread through `Runnable` when calls must be handed
    // over, else at once.
    template <class RunnableType, class Body, class... Args>
    vadedi::VESKReturn_t handOver(Body body, Args... args);
    template <bool Writing, class Data>
    vadedi::VESKReturn_t accessMemory(vadedi::VESKAddrComplete_t startAddress, uint32_t units, uint32_t unitSize,
                                      Data data, uint32_t* done, uint8_t doSideEffects);
    template <bool Writing>
    vadedi::VESKReturn_t accessEnded(vadedi::VESKReturn_t status);
    bool isExecutionRunning();
    uint32_t drawBreakpointId();
    vadedi::VESKReturn_t checkBreakpointRequest(vadedi::VESKBptRequest_t& request);
    vadedi::VESKReturn_t completeMemoryBreakpoint(Breakpoint& breakpoint);
    vadedi::VESKReturn_t completeRegisterBreakpoint(Breakpoint& breakpoint);
    void takeSnapshot(Breakpoint& breakpoint);
    std::vector<Breakpoint>& breakpointListFor(vadedi::VESKBptType_t type);
    template <class Visit>
    void forEachBreakpoint(Visit&& visit);
    void vFormatInto(std::string& text, const char* prefix, const char* format, va_list args);

    // Declaration order is construction order: the ports, then the callback fan-out.
    std::string name;
    VESKExecutionControlProtocolFabrion veskExecPort;
    SimExecutionControlProtocolFabrion simExecPort;
    // Made when first asked for: most debug targets never bind or connect them, and an
    // unmade port answers like one with nothing bound.
    std::unique_ptr<VESKProtocol> veskPort;
    std::unique_ptr<UserVESKImplementationProtocol> userVESKPort;
    std::once_flag veskPortMade;
    std::once_flag userVESKPortMade;
    std::atomic<bool> userVESKPortReady{false};
    std::unique_ptr<CallbackObj> callbackObj;
    vadedi::CAInterfaceRegistry registry;
    std::unique_ptr<ComponentTrace> componentTrace;
    std::unique_ptr<SVESK> svesk;

    std::vector<fastdelegate::FastDelegate0<void>> pendingRegisters;
    std::vector<RegisterEntry> registers;
    std::vector<IdInfo> idInfos;  // every register number: own registers first
    std::map<std::string, uint32_t> groupIdsByName;
    std::vector<GroupEntry> groups;  // by group id: own groups first
    unsigned ownGroups = 0;
    std::map<uint32_t, std::vector<uint32_t>> compounds;  // regId -> owner, then its fields
    std::map<std::string, vadedi::VESK*> subTargets;
    std::map<uint32_t, ImportEntry> importedMemorySpaces;
    std::vector<MemorySpace> memorySpaces;
    std::map<uint32_t, size_t> memorySpaceById;
    std::vector<Breakpoint> programBreakpoints;
    std::vector<Breakpoint> registerBreakpoints;
    std::vector<Breakpoint> memoryBreakpoints;
    uint32_t internalStepBreakpointId = 0xFFFFFFFF;
    uint64_t stepStartInstructionCount = 0;
    unsigned refreshDepth = 0;
    std::vector<std::string> resetLevelNames;
    std::vector<std::string> execModeNames;

    std::vector<ParamInfo> paramInfos;
    std::map<uint32_t, size_t> paramIndexById;
    std::vector<CompactParameterInfo> parameterDescriptions;
    std::unique_ptr<WhenOnlyNonRuntimeParameters> nonRuntimeParameters;

    std::string lastError;
    int32_t pcMemSpaceIndex = -1;
    uint16_t currentOffset128 = 0;
    bool featuresFinalised = false;
    bool subComponentImportEnabled = false;
    bool subComponentsImported = false;
};

// True when `prefix` is shorter than `commandLength` and `command` begins with it (rest
// given, which then points behind the prefix) or equals it (rest null).
bool IsBypassCommand(unsigned commandLength, const char* command, const char* prefix, const char** rest);

// Maps an access result to a status: 0 to 11 as they are, anything else a general error.
vadedi::VESKReturn_t AccessFuncResultToVESKReturn_t(int result);
// The same, with a message on standard error for a result above 11.
vadedi::VESKReturn_t AccessFuncResultToVeskStatus(int result);
// Widens the `count` bytes at the start of `data` into `count` 64-bit elements, in place.
void ExpandArrayU8toU64(uint64_t* data, int count);

}  // namespace fab
