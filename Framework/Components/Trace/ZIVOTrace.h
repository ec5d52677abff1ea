#pragma once

// The model trace interfaces through which loadable trace plug-ins, the system trace
// manager and the debug server see the trace sources of the platform. Plug-ins are
// built against these classes: the virtual operations are in binary slot order (after
// each class's destructor pair, or after ObtainInterface for a CAInterface), so never
// reorder, insert or remove one.
//
// Status values: 0 success, 1 refused (a dump-only source, or no state to dump),
// 3 not found.

#include <cstdint>
#include <utility>

#include "Framework/Debug/CAInterface.h"

namespace ZIVO {
namespace v1 {

class TraceSource;
class EventClass;

typedef uint32_t Status;
constexpr Status STATUS_OK = 0;
constexpr Status STATUS_REFUSED = 1;
constexpr Status STATUS_NOT_FOUND = 3;

// The bytes of one event as a callback receives them: the 16-bit event class id, then
// the selected values at the offsets the class gives, in the host's byte order. A
// variable-size value is preceded by its 16-bit length. Valid only during the callback.
class EventRecord;

typedef void (*EventCallback)(void* user, const EventClass* eventClass, const EventRecord* record);

// One field of a source.
class EventFieldType
{
public:
    enum Type : int32_t
    {
        FT_UINT = 0,
        FT_INT = 1,
        FT_BOOL = 2,
        FT_ENUM = 3,  // unsigned integer with symbolic values
        FT_FLOAT = 4,
        FT_STRING = 5
    };
    // A value and its symbol; the symbol is owned by the field.
    typedef std::pair<uint32_t, const char*> EnumConstant;

    virtual ~EventFieldType() {}
    virtual TraceSource* GetSource() const = 0;
    virtual int32_t GetIndex() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual Type GetType() const = 0;
    // 1, 2, 4, 8 or 16; 0 for a value of variable size (text or byte array).
    virtual uint16_t GetSize() const = 0;
    virtual uint16_t GetMaxSize() const = 0;
    virtual uint32_t GetNumOfEnumConstants() const = 0;
    // In ascending value order; (0, null) for an index out of range.
    virtual EnumConstant GetEnumConstant(uint32_t i) const = 0;
    // Null when no constant has the value.
    virtual const char* LookupEnum(uint32_t value) const = 0;
};

// A named stream of events with a fixed list of fields.
class TraceSource
{
public:
    virtual ~TraceSource() {}
    // Position among the owner's visible sources in name order; -1 when not listed.
    virtual int32_t GetIndex() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual uint32_t GetNumFields() const = 0;
    virtual const EventFieldType* GetField(int32_t i) const = 0;
    virtual const EventFieldType* GetField(const char* name) const = 0;
    // Bit i of the mask selects field i. Classes are shared by everyone asking for the
    // same mask and owned by the source; never null.
    virtual EventClass* CreateEventClass(uint32_t mask) = 0;
    // Counters count the source's events while it is active.
    virtual Status RegisterCounter(uint64_t* counter) = 0;
    virtual Status UnregisterCounter(uint64_t* counter) = 0;
    virtual Status RegisterCounter(uint32_t* counter) = 0;
    virtual Status UnregisterCounter(uint32_t* counter) = 0;
    // Ends all consumption of the source; the default does nothing.
    virtual void EndTrace() {}
    // Recomputes whether anybody consumes the source.
    virtual void Update() = 0;
};

// One selection of fields of a source with its own callbacks and record layout.
class EventClass
{
public:
    virtual ~EventClass() {}
    virtual uint16_t GetId() const = 0;
    virtual TraceSource* GetSource() const = 0;
    virtual uint32_t GetMask() const = 0;
    virtual uint64_t GetEventRecordSize() const = 0;
    virtual uint32_t GetNumValues() const = 0;
    // The i-th selected field in ascending field index; null out of range.
    virtual const EventFieldType* GetEventField(int32_t i) const = 0;
    // Position among the selected fields of the field named `name`; -1 when there is no
    // such field or it is not selected.
    virtual int32_t GetValueIndex(const char* name) const = 0;
    // Byte offset of the i-th value in a record (at least 2); 0 out of range.
    virtual uint64_t GetValueOffset(int32_t i) const = 0;
    virtual Status RegisterCallback(EventCallback callback, void* user) = 0;
    // A removal during a delivery takes effect after that delivery.
    virtual Status UnregisterCallback(EventCallback callback, void* user) = 0;
    // Delivers the source's present state to `callback` at once, when it keeps one.
    virtual Status DumpState(EventCallback callback, void* user) = 0;
};

// The trace sources of one component, obtained as "ComponentTraceInterface1" revision 2.
class ComponentTraceInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "ComponentTraceInterface1"; }
    static constexpr uint32_t IFREVISION() { return 2; }

    virtual uint32_t GetNumOfTraceSources() const = 0;
    // The i-th visible source in name order; null out of range.
    virtual TraceSource* GetTraceSource(int32_t i) const = 0;
    // The visible source of exactly that name, else the hidden one, else null.
    virtual TraceSource* GetTraceSource(const char* name) const = 0;
    virtual EventClass* GetEventClass(uint16_t id) const = 0;
    // Never null; empty when unknown.
    virtual const char* GetComponentType() const = 0;
    virtual const char* GetComponentVersion() const = 0;
};

}  // namespace v1
}  // namespace ZIVO
