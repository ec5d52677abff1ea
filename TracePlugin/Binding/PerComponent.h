#pragma once

// The binding of one traced component to its trace sources: it looks sources and fields
// up by name once, keeps the value offsets for the parts that read the records, and
// registers its callbacks while the component is traced. It owns the component's parts
// and the line buffer their records are printed into.
//
// Field offsets: 2 or more is the byte offset of a value in the event record, 0 an
// optional field the source lacks, -1 not bound yet.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Plugins/PatternBuffer.h"
#include "TracePlugin/Plugin/KorrinOutput.h"
#include "TracePlugin/Records/KorrinPart.h"

namespace korrin {

class KorrinInstPart;
class KorrinTrace;

// The size of a bound field, or its names when it is an enumeration.
struct FieldShape
{
    bool isEnumeration() const { return names != nullptr; }

    uint16_t size = 0;
    std::unique_ptr<ZIVO_ext::EnumHelper> names;
};

// One row of a field table; a table ends with a row whose name is null.
struct FieldBinding
{
    const char* name;
    int64_t* valueOffset;
    bool optional;
    FieldShape* shape;  // null when neither size nor names are wanted
};

// The row that ends a field table.
inline constexpr FieldBinding EndOfFields = {nullptr, nullptr, false, nullptr};

// A callback to register on an event class while the component is traced.
struct CallbackBinding
{
    ZIVO::v1::EventClass* eventClass;
    ZIVO::v1::EventCallback callback;
    void* user;
};

// Where the parts print, in printing order; the syscall part prints nothing.
enum PartSlot : unsigned
{
    InstructionSlot,
    GenericEventSlot,
    EventSlot,
    FlowSlot,
    CoreMemorySlot,
    TagMemorySlot,
    BusMemorySlot,
    RegisterSlot,
    VfpSlot,
    Cp15Slot,
    SyscallSlot,
    PartSlotCount
};

// The addresses an instruction record shows; the base layer prints only `pc`.
struct InstructionAddress
{
    uint64_t pc;
    uint64_t paddr;
    bool nsdesc;
    uint64_t paddr2;
    bool nsdesc2;
    char securityChar;
    int32_t opcodeWidth;
};

enum class ArchProfile : uint32_t
{
    AR = 0,
    M = 1,
    A64 = 2
};

class PerComponent
{
public:
    PerComponent(KorrinTrace* settings, ZIVO::v1::ComponentTraceInterface* traceInterface, const std::string& label,
                 const Output& output);
    // Destroys the parts; callbacks are withdrawn by the instance first (withdrawAll).
    virtual ~PerComponent();
    PerComponent(const PerComponent&) = delete;
    PerComponent& operator=(const PerComponent&) = delete;

    // The instance's error report, false; its warning, true.
    bool reportError(const std::string& text) const;
    bool reportWarning(const std::string& text) const;

    // Binding operations: true when bound, skipped with a warning, or not needed.
    virtual bool bindCoreInfo(ZIVO::v1::EventClass** coreInfoClass);
    virtual bool bindInstructions();
    virtual bool bindLocalTime();
    virtual bool bindInstStart();
    virtual bool bindInstEnd();
    virtual bool registerInstructionCounter();
    virtual bool bindCondFail();
    virtual bool bindPeriodic();
    virtual bool bindSync();
    virtual bool bindCoreRegs();
    virtual bool bindStatusRegister();
    virtual bool bindSpsr();
    virtual bool bindVfpSRegs();
    virtual bool bindVfpDRegs();
    virtual bool bindVfpQRegs();
    virtual bool bindVfpSysRegs();
    virtual bool bindCp15Writes();
    virtual bool bindCp14Writes();
    virtual bool bindMemmapDebugWrites();
    virtual bool bindCoreLoads();
    virtual bool bindCoreStores();
    virtual bool bindCoreEndian();
    virtual bool bindTagLoads();
    virtual bool bindTagStores();
    virtual bool bindBusAccessesA() { return true; }
    virtual bool bindBusAccessesB() { return true; }
    virtual bool bindException();
    virtual bool bindExceptionEnd();
    virtual bool bindModeChange();
    virtual bool bindSyscall();
    virtual bool bindDirectBranches();
    virtual bool bindIndirectBranches();
    virtual bool bindExceptionReturn();
    virtual bool bindGenericEvents();

    // Printers the parts use.
    virtual void appendAddress(FormattedBuffer& buffer, uint64_t address);
    virtual void appendInstructionAddress(FormattedBuffer& buffer, const InstructionAddress& address);
    // kind 1 with the access size for a data address, kind 0 for a program address.
    virtual void appendRegisterValue(FormattedBuffer& buffer, uint64_t value, unsigned kind, unsigned size);
    virtual void printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit);
    virtual void printRegisterRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit);
    // Whether a part printRegisterRecords prints was fed.
    virtual bool registerRecordsFed() const;
    // Clears every fed part, of whatever layer.
    virtual void clearPendingRecords();

    // The binding mechanism every binding operation uses.
    bool bindTraceSource(ZIVO::v1::ComponentTraceInterface* trace, const char* sourceName,
                         const FieldBinding* fields, bool warnIfMissing, ZIVO::v1::EventClass** eventClass);
    bool addBinding(const char* sourceName, const FieldBinding* fields, ZIVO::v1::EventCallback callback,
                    bool warnIfMissing, void* user, ZIVO::v1::EventClass** eventClass);
    bool addOptionalBinding(const char* sourceName, const FieldBinding* fields, ZIVO::v1::EventCallback callback,
                            void* user, ZIVO::v1::EventClass** eventClass);

    // Registering and withdrawing the callbacks of `bindings` (and the counter).
    bool enableTracing();
    bool disableTracing();
    void startTracing();
    void stopTracing();
    // Withdraws every callback and the counter without a message, the permanent ones too.
    void withdrawAll();
    static void attachChild(PerComponent& parent, PerComponent& child);

    // Handlers.
    void onCoreInfo(const uint8_t* record);
    void onPeriodic(const uint8_t* record);
    void onInstruction(const uint8_t* record);
    void onConditionFailed();
    void onLocalTime(const uint8_t* record);
    // After a collect into `part`: records are pending; the unbuffered print.
    void collected(KorrinPart& part);
    // `part` has state an emission prints or clears, though nothing may be pending yet.
    void feeds(KorrinPart& part)
    {
        if (!part.fed)
            firstFed(part);
    }

    // Writes and clears the pending records, when something was collected since the last
    // emission.
    void emitPendingRecords(uint64_t timeStamp, const std::string& unit);

    KorrinTrace* settings;
    ZIVO::v1::ComponentTraceInterface* traceInterface;
    std::string label;
    ArchProfile profile = ArchProfile::AR;
    uint32_t memoryArchitecture = 0;
    uint64_t quantumSize;
    uint32_t coreFeatures = 0;
    bool hasRme = false;
    uint32_t lastCpsr = 0;
    uint32_t registerWidth = 0;
    Output output;
    ZIVO::v1::EventClass* instEventClass = nullptr;
    ZIVO::v1::EventClass* coreEndianEventClass = nullptr;
    uint64_t lastInstructionCount = 0;
    std::vector<CallbackBinding> bindings;
    bool registered = false;
    bool recordsPending = false;
    bool wanted = true;
    PerComponent* parent = nullptr;
    std::vector<PerComponent*> children;
    int64_t memArchOffset = -1;
    int64_t archProfileOffset = -1;
    int64_t quantumSizeOffset = -1;
    int64_t coreFeaturesOffset = -1;
    int64_t instCountOffset = -1;
    int64_t localTimeOffset = -1;
    FieldShape archProfileShape;
    // Indexed by PartSlot; null until a binding needs the part.
    std::unique_ptr<KorrinPart> parts[PartSlotCount];
    // The parts of any layer that a source has fed, in the order they were first fed.
    std::vector<KorrinPart*> fedParts;
    FormattedBuffer lineBuffer;

protected:
    KorrinInstPart& instPart();
    // Binds a load or store source and its variants.
    bool bindAccesses(const char* source, const char* const (&variants)[3], FieldBinding* fields,
                      ZIVO::v1::EventCallback callback);
    // Registers a callback at once, for the component's whole life.
    bool registerPermanently(ZIVO::v1::EventClass* eventClass, ZIVO::v1::EventCallback callback,
                             const char* sourceName);

private:
    const char* counterSourceName() const;
    void firstFed(KorrinPart& part);
    // The instruction part when no other part was ever fed: then the emission is its line
    // alone, whatever the layer. Null otherwise.
    KorrinInstPart* soleInstructionPart() const;
    // Prints the pending records (those of `sole` when given) into the block or the line
    // buffer, and writes the line buffer out.
    void writePendingRecords(uint64_t timeStamp, const std::string& unit, KorrinInstPart* sole);
    void printEmission(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit, KorrinInstPart* sole);

    // Callbacks registered at binding, withdrawn only at release.
    std::vector<CallbackBinding> permanent_;
};

// Whether the part in `slot` is there and a source has fed it.
template <typename Part>
bool isFed(const std::unique_ptr<Part>& slot)
{
    return slot && slot->fed;
}

// The handler of "CORE_ENDIAN", also given the state dumped when tracing is enabled.
void coreEndianCallback(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record);

}  // namespace korrin
