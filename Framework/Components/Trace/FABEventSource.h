#pragma once

// Trace sources: named streams of events, each event a fixed list of typed fields.
// Components fire events without knowing who listens; trace plug-ins, the debug server
// and the text bypass consume them through event classes (a chosen subset of fields
// with its own callbacks and packed record layout) and counters.
//
// Everything runs on the simulation thread. Re-entrancy is handled: a callback may
// register or unregister callbacks, and a counter's onHitZero may register or
// unregister event counters, while a delivery or a hit check runs.
//
// A source nobody listens to costs two tests per event: its active value and its
// bypass state (decided once, at its first event).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Framework/Components/Trace/ActivationFlag.h"
#include "Framework/Components/Trace/TraceBypass.h"
#include "Framework/Components/Trace/ZIVOTrace.h"

namespace quenta {
namespace r0main {
class QuentaInstance;
class QuentaInstanceBuilder;
}  // namespace r0main
}  // namespace quenta

namespace fab {

class ComponentTrace;
class EventSourceBase;

// A byte array argument: a byte count and the data, of which at most N bytes are used.
template <unsigned N>
struct size_and_pointer
{
    size_and_pointer(uint64_t size_, const void* pointer_) : size(size_), pointer(pointer_) {}
    uint64_t usedSize() const { return std::min<uint64_t>(size, N); }

    uint64_t size;
    const void* pointer;
};

// A text argument whose length is known (the characters before its terminating NUL): a
// text field takes it without measuring it again.
struct sized_text
{
    sized_text(const char* text_, uint64_t length_) : text(text_), length(length_) {}

    const char* text;
    uint64_t length;
};

// The description of one field of a source.
class FABEventFieldType : public ZIVO::v1::EventFieldType
{
public:
    // A maximum of 0 with a non-zero size means the size.
    FABEventFieldType(const char* name, const char* description, Type type, uint16_t size, uint16_t maxSize);
    FABEventFieldType(const std::string& name, const std::string& description, Type type, uint16_t size,
                      uint16_t maxSize);
    // Copies type, sizes and constants (the symbol pointers) of `like`.
    FABEventFieldType(const std::string& name, const std::string& description, const FABEventFieldType& like);

    ZIVO::v1::TraceSource* GetSource() const override;
    int32_t GetIndex() const override { return index_; }
    const char* GetName() const override { return name_->c_str(); }
    const char* GetDescription() const override { return description_->c_str(); }
    Type GetType() const override { return type_; }
    uint16_t GetSize() const override { return size_; }
    uint16_t GetMaxSize() const override { return maxSize_; }
    uint32_t GetNumOfEnumConstants() const override { return static_cast<uint32_t>(constants_.size()); }
    EnumConstant GetEnumConstant(uint32_t i) const override;
    const char* LookupEnum(uint32_t value) const override;

    // The symbol is not copied: it must outlive the field. False, and nothing changed,
    // when the value is present already.
    bool AddEnumConstant(uint32_t value, const char* symbol);
    bool RemoveEnumConstant(uint32_t value);
    bool RenameEnumConstant(uint32_t value, const char* symbol);

    EventSourceBase* getEventSource() const { return source_; }
    bool isVariableSize() const { return size_ == 0; }
    // Bytes the field takes in a record: its size, or its 16-bit length and maximum.
    uint32_t recordSpace() const { return size_ ? size_ : 2u + maxSize_; }

private:
    friend class EventSourceBase;

    std::vector<EnumConstant>::const_iterator findConstant(uint32_t value) const;

    EventSourceBase* source_ = nullptr;
    int32_t index_ = 0;
    // Shared texts: every instance of a kind of source describes its fields alike.
    const std::string* name_;
    const std::string* description_;
    Type type_;
    uint16_t size_;
    uint16_t maxSize_;
    std::vector<EnumConstant> constants_;  // ascending, unique values
};

// One selection of fields of a source.
class FABEventClass : public ZIVO::v1::EventClass
{
public:
    static constexpr unsigned MAX_VALUES = 32;

    // Computes the record layout of the fields the mask selects.
    FABEventClass(EventSourceBase* source, uint32_t mask, uint16_t id);

    uint16_t GetId() const override { return id_; }
    uint16_t id() const { return id_; }
    ZIVO::v1::TraceSource* GetSource() const override;
    uint32_t GetMask() const override { return mask_; }
    uint64_t GetEventRecordSize() const override { return recordSize_; }
    uint32_t GetNumValues() const override { return valueCount_; }
    const ZIVO::v1::EventFieldType* GetEventField(int32_t i) const override;
    int32_t GetValueIndex(const char* name) const override;
    uint64_t GetValueOffset(int32_t i) const override;
    ZIVO::v1::Status RegisterCallback(ZIVO::v1::EventCallback callback, void* user) override;
    ZIVO::v1::Status UnregisterCallback(ZIVO::v1::EventCallback callback, void* user) override;
    ZIVO::v1::Status DumpState(ZIVO::v1::EventCallback callback, void* user) override;

    // Where a selected field starts in the record (for a variable-size field, its length)
    // and its sizes; position 0 for a field the class does not select.
    struct FieldSlot
    {
        uint32_t position = 0;
        uint16_t size = 0;
        uint16_t maxSize = 0;
    };
    // Of a field index below MAX_VALUES.
    const FieldSlot& slotOf(size_t fieldIndex) const { return slots_[fieldIndex]; }

    EventSourceBase* getEventSource() const { return source_; }
    bool hasCallbacks() const { return callbacks_.size() > removedCallbacks_; }
    // Calls every callback present when the delivery began; inline for the usual one
    // callback (forced: each source fires it at several places). Nothing else is called
    // after that one, so a change of the list while it runs needs no care.
    __attribute__((always_inline)) void deliver(const uint8_t* record)
    {
        const Callback sole = sole_;
        if (!sole.first) {
            deliverEach(record);
            return;
        }
        sole.first(sole.second, this, reinterpret_cast<const ZIVO::v1::EventRecord*>(record));
    }
    void removeAllCallbacks();
    // Whether the class selects the field of every argument's position, of the argument's
    // size where `sizes` gives one (not 0); decided again only for another array of sizes.
    bool fitsExactly(const uint8_t* sizes, size_t count) const
    {
        if (exactSizes_ != sizes) {
            exact_ = decideFitsExactly(sizes, count);
            exactSizes_ = sizes;
        }
        return exact_;
    }

private:
    using Callback = std::pair<ZIVO::v1::EventCallback, void*>;

    void deliverEach(const uint8_t* record);
    // The callbacks removed during a delivery, once it has ended.
    void eraseRemovedCallbacks();
    // After every change of the list.
    void callbacksChanged();
    bool decideFitsExactly(const uint8_t* sizes, size_t count) const;

    EventSourceBase* source_;
    uint32_t mask_;
    uint16_t id_;
    uint32_t valueCount_ = 0;
    uint64_t recordSize_ = 2;
    FABEventFieldType* valueFields_[MAX_VALUES] = {};
    uint64_t valueOffsets_[MAX_VALUES] = {};
    FieldSlot slots_[MAX_VALUES] = {};
    std::vector<Callback> callbacks_;  // (null, null) while removed during a delivery
    // The class's one callback, when it has one and no other; else (null, null).
    Callback sole_{nullptr, nullptr};
    uint32_t dispatchDepth_ = 0;
    uint64_t removedCallbacks_ = 0;
    // The sizes fitsExactly was last asked about, and its answer.
    mutable const uint8_t* exactSizes_ = nullptr;
    mutable bool exact_ = false;
};

// Counts a source's events and calls onHitZero when its value reaches 0. Attached, its
// value is offset - master start + the source's master value (32-bit arithmetic).
class EventCounter
{
public:
    EventCounter() = default;
    EventCounter(uint32_t value, uint32_t offset, EventSourceBase* source, bool enabled);
    // An attached counter detaches itself from its source.
    virtual ~EventCounter();
    virtual void onHitZero() {}

    uint32_t getValue() const;
    // Attached, the offset is adjusted so that the counter reads `value`.
    void setValue(uint32_t value);
    void setOffset(uint32_t offset);
    uint32_t getOffset() const { return offset_; }
    void setMasterStartValue(uint32_t value);
    uint32_t getMasterStartValue() const { return masterStart_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    EventSourceBase* getSource() const { return source_; }

private:
    friend class EventSourceBase;

    EventSourceBase* source_ = nullptr;
    uint32_t value_ = 0;
    uint32_t masterStart_ = 0;
    uint32_t offset_ = 0;
    bool enabled_ = false;
};

// Names in strcmp order: the order of a component trace's source lists.
bool LessByName(const ZIVO::v1::TraceSource* a, const ZIVO::v1::TraceSource* b);

class EventSourceBase : public ZIVO::v1::TraceSource
{
public:
    // Both texts are copied; a null text is refused (std::logic_error).
    EventSourceBase(const char* name, const char* description);
    ~EventSourceBase() override;
    EventSourceBase(const EventSourceBase&) = delete;
    EventSourceBase& operator=(const EventSourceBase&) = delete;

    int32_t GetIndex() const override;
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return description_.c_str(); }
    uint32_t GetNumFields() const override { return static_cast<uint32_t>(fields_.size()); }
    const ZIVO::v1::EventFieldType* GetField(int32_t i) const override;
    const ZIVO::v1::EventFieldType* GetField(const char* name) const override;
    ZIVO::v1::EventClass* CreateEventClass(uint32_t mask) override;
    ZIVO::v1::Status RegisterCounter(uint64_t* counter) override;
    ZIVO::v1::Status UnregisterCounter(uint64_t* counter) override;
    ZIVO::v1::Status RegisterCounter(uint32_t* counter) override;
    ZIVO::v1::Status UnregisterCounter(uint32_t* counter) override;
    // Removes every callback, counter and event counter and leaves the source inactive;
    // event classes stay.
    void EndTrace() override;
    void Update() override;
    // Delivers records of the source's present state to one callback; the base keeps no
    // state and answers 1.
    virtual ZIVO::v1::Status DumpState(FABEventClass* eventClass, ZIVO::v1::EventCallback callback, void* user);
    // Told when the active value changes.
    virtual void activeStateChanged(bool active) const;
    // Told by every Update which lists changed.
    virtual void notifyCounterListOrCallbackListChanged(bool counters, bool callbacks);

    void setName(const char* name);
    void setName(const std::string& name);
    void setDescription(const char* description);
    void setDescription(const std::string& description);
    // Names and describes the source only where its owner has not already done so.
    void nameIfUnnamed(const char* name, const char* description);

    // Fields are added before the source is used; classes created earlier keep their
    // layout. Each returns the new field's index.
    uint32_t AddField(const char* name, const char* description, ZIVO::v1::EventFieldType::Type type, uint16_t size,
                      uint16_t maxSize);
    uint32_t AddField(const std::string& name, const std::string& description, ZIVO::v1::EventFieldType::Type type,
                      uint16_t size, uint16_t maxSize);
    uint32_t AddField(const std::string& name, const std::string& description, const FABEventFieldType& like);
    // Takes ownership.
    uint32_t AddField(FABEventFieldType* field);
    // The symbol must outlive the field. False for a bad index or a present value.
    bool AddEnumConstant(int32_t fieldIndex, uint32_t value, const char* symbol);
    bool RenameEnumConstant(int32_t fieldIndex, uint32_t value, const char* symbol);
    bool RemoveEnumConstant(int32_t fieldIndex, uint32_t value);

    // A bool of the caller's that always holds the active value; null is ignored.
    void AddActivationFlag(bool* mirror);
    void RemoveActivationFlag(bool* mirror);
    const ActivationValue& getActiveFlag() const { return active_; }
    bool isActive() const { return active_.getValue(); }

    ZIVO::v1::Status RegisterEventCounter(EventCounter* counter);
    ZIVO::v1::Status UnregisterEventCounter(EventCounter* counter);
    uint32_t getMasterEventCounterValue() const;
    // The counter whose stored value counts the active events; it may be attached to
    // another source, whose events it then follows.
    EventCounter& getMasterEventCounter() { return masterCounter_; }
    // Inline, forced as deliver is: every delivered event counts.
    __attribute__((always_inline)) void IncrementCounters() const
    {
        if (hasCounters_) {
            for (uint64_t* counter : counters64_)
                ++*counter;
            for (uint32_t* counter : counters32_)
                ++*counter;
        }
        if (masterCounter_.enabled_)
            ++masterCounter_.value_;
    }

    // Fires one event: one argument per field in field order (a byte count and a data
    // pointer, or one size_and_pointer, for a byte-array field; two 64-bit halves for a
    // 16-byte field). Arguments: bool, integers, enumerations, texts (sized_text too),
    // pointers and size_and_pointer.
    template <typename... Args>
    void fireEvent(Args... args) const
    {
        if (active_.getValue())
            traceToConsumers(args...);
        if (bypassState_ != BYPASS_OFF)
            traceToBypass(args...);
    }

    uint32_t GetUsedFields() const;
    uint32_t GetMaxEventRecordSize() const;

    ComponentTrace* getOwner() const { return owner_; }
    void setOwner(ComponentTrace* owner) { owner_ = owner; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }

    // Debug-server mirror: binds the source, once, and describes it there.
    void setQuentaInstance(quenta::r0main::QuentaInstance* instance);
    bool isBoundToQuenta() const { return quentaInstance_ != nullptr; }
    void createQuentaEventSource();

    // Text bypass hooks, called by the bypass consumers and by the firing code.
    void attachBypassConsumer(BypassTraceConsumer* consumer, BypassTraceConsumer::TraceSourceToken* token,
                              bool active) const;
    void lazyInitialiseSource() const;
    std::string sourceNameForBypassTrace() const;

protected:
    // Set by derived sources that only deliver their state through DumpState.
    bool dumpOnly_ = false;

private:
    friend class FABEventClass;

    enum BypassState : int32_t
    {
        BYPASS_OFF = 0,
        BYPASS_ACTIVE = 1,
        BYPASS_UNDECIDED = 2,
        BYPASS_WAITING = 3  // attached, waiting for the consumer to initialise the source
    };

    template <typename... Args>
    void traceToConsumers(const Args&... args) const
    {
        IncrementCounters();
        if (soleKinds_ == kindsOf<Args...>())
            traceToSoleClass(args...);
        else
            decideAndTrace(args...);
        // Registration refreshes the next hit value, so without event counters there is
        // nothing to check.
        if (!eventCounters_.empty())
            sendEventCounterHitZero();
    }
    // The usual source has one class with callbacks, which takes each argument in place:
    // it is stored into and delivered to without a pass over the classes, which follows
    // only when a callback changed the lists, so that a class given callbacks meanwhile
    // gets the event as before.
    template <typename... Args>
    __attribute__((always_inline)) void traceToSoleClass(const Args&... args) const
    {
        FABEventClass& eventClass = *soleClass_;
        const uint64_t updates = updates_;
        const size_t next = soleIndex_ + 1;
        const size_t classCount = classes_.size();
        storePlain<true>(eventClass, std::index_sequence_for<Args...>(), args...);
        eventClass.deliver(recordBuffer_.get());
        if (updates != updates_)
            traceToClasses(next, classCount, true, args...);
    }
    // Out of line: decides for the argument list whether the sole class takes it (kept
    // until the next Update), else passes over the classes.
    template <typename... Args>
    __attribute__((noinline)) void decideAndTrace(const Args&... args) const
    {
        const bool plain = isPlainFor<Args...>();
        if (soleClass_ && plain && isExactFor<Args...>(*soleClass_)) {
            soleKinds_ = kindsOf<Args...>();
            traceToSoleClass(args...);
        } else {
            traceToClasses(0, classes_.size(), plain, args...);
        }
    }
    // Each class from `first` on, below `classCount`, that has callbacks.
    template <typename... Args>
    __attribute__((noinline)) void traceToClasses(size_t first, size_t classCount, bool plain,
                                                  const Args&... args) const
    {
        for (size_t c = first; c < classCount; ++c) {
            FABEventClass& eventClass = *classes_[c];
            if (!eventClass.hasCallbacks())
                continue;
            if (plain) {
                if (isExactFor<Args...>(eventClass))
                    storePlain<true>(eventClass, std::index_sequence_for<Args...>(), args...);
                else
                    storeTested(eventClass, std::index_sequence_for<Args...>(), args...);
                eventClass.deliver(recordBuffer_.get());
            } else {
                prepareEventClassTrace(eventClass);
                (traceParam(args), ...);
                sendEventClassTrace(eventClass);
            }
        }
    }

    template <typename... Args>
    void traceToBypass(const Args&... args) const
    {
        if (bypassState_ > BYPASS_ACTIVE)
            lazyInitialiseSource();
        if (bypassState_ != BYPASS_ACTIVE)
            return;
        currentField_ = 0;
        if (!fields_.empty())
            (traceBypassParamSelector(args), ...);
        bypassConsumer_->traceRecordComplete(bypassToken_);
    }

    template <typename T>
    static constexpr bool isText()
    {
        return std::is_same<T, const char*>::value || std::is_same<T, char*>::value;
    }
    static const char* textOf(const sized_text& text) { return text.text; }
    template <typename T>
    static const char* textOf(const T& text)
    {
        return static_cast<const char*>(static_cast<const void*>(text));
    }
    template <typename T>
    struct IsSizeAndPointer : std::false_type
    {
    };
    template <unsigned N>
    struct IsSizeAndPointer<size_and_pointer<N>> : std::true_type
    {
    };

    // How an argument fills a field when each fills the field of its position.
    enum ArgumentKind : uint8_t
    {
        SCALAR_ARGUMENT = 1,   // bool, integer, enumeration: a field of 1, 2, 4 or 8 bytes
        POINTER_ARGUMENT = 2,  // text or pointer: a text field, or the value in 8 bytes
        BYTES_ARGUMENT = 3     // size_and_pointer: a byte-array field
    };
    template <typename T>
    static constexpr uint8_t argumentKind()
    {
        if constexpr (std::is_same<T, bool>::value || std::is_enum<T>::value || std::is_integral<T>::value)
            return SCALAR_ARGUMENT;
        else if constexpr (IsSizeAndPointer<T>::value)
            return BYTES_ARGUMENT;
        else
            return POINTER_ARGUMENT;
    }
    // The kinds of an argument list, one array per list.
    template <typename... Args>
    static const uint8_t* kindsOf()
    {
        static constexpr uint8_t kinds[] = {argumentKind<Args>()..., 0};
        return kinds;
    }
    // Whether every argument fills the field of its position (arguments past the fields
    // are dropped), so that each is stored straight at its place in the record. Decided
    // once per argument list and field list.
    template <typename... Args>
    bool isPlainFor() const
    {
        const uint8_t* kinds = kindsOf<Args...>();
        if (plainKinds_ != kinds) {
            plain_ = fillsFieldsInOrder(kinds, sizeof...(Args));
            plainKinds_ = kinds;
        }
        return plain_;
    }
    bool fillsFieldsInOrder(const uint8_t* kinds, size_t count) const;

    // The size an argument's field has when it is stored as it is: 0 for any size.
    template <typename T>
    static constexpr uint8_t exactSize()
    {
        if constexpr (std::is_same<T, bool>::value)
            return 1;
        else if constexpr (std::is_integral<T>::value)
            return sizeof(T);
        else
            return 0;
    }
    // Whether `eventClass` selects the field of every argument's position, each scalar one
    // as wide as its argument, so that the arguments are stored without a test of their
    // slots. Decided once per argument list and class.
    template <typename... Args>
    static bool isExactFor(const FABEventClass& eventClass)
    {
        static constexpr uint8_t sizes[] = {exactSize<Args>()..., 0};
        return eventClass.fitsExactly(sizes, sizeof...(Args));
    }

    template <bool Exact, typename... Args, size_t... I>
    void storePlain(const FABEventClass& eventClass, std::index_sequence<I...>, const Args&... args) const
    {
        if (!recordBuffer_)
            ensureRecordBuffer();
        uint8_t* record = recordBuffer_.get();
        const uint16_t id = eventClass.id();
        std::memcpy(record, &id, 2);
        (storeAt<Exact>(eventClass, record, I, args), ...);
    }
    // Out of line: the usual class takes every field of its arguments.
    template <typename... Args, size_t... I>
    __attribute__((noinline)) void storeTested(const FABEventClass& eventClass, std::index_sequence<I...> order,
                                               const Args&... args) const
    {
        storePlain<false>(eventClass, order, args...);
    }
    template <bool Exact, typename T>
    void storeAt(const FABEventClass& eventClass, uint8_t* record, size_t index, const T& arg) const
    {
        if (index >= FABEventClass::MAX_VALUES)
            return;
        const FABEventClass::FieldSlot& slot = eventClass.slotOf(index);
        if (!Exact && slot.position == 0)
            return;
        uint8_t* at = record + slot.position;
        // Most fields are as wide as their argument; in an exact class every scalar one.
        if constexpr (std::is_integral<T>::value && !std::is_same<T, bool>::value)
            if (Exact || slot.size == sizeof(T)) {
                std::memcpy(at, &arg, sizeof(T));
                return;
            }
        if constexpr (std::is_same<T, bool>::value) {
            if (Exact)
                *at = arg ? 1 : 0;
            else
                storeScalar(at, arg ? 1 : 0, slot.size);
        } else if constexpr (std::is_enum<T>::value)
            storeScalar(at, static_cast<uint32_t>(arg), slot.size);
        else if constexpr (std::is_integral<T>::value)
            storeScalar(at,
                        static_cast<uint64_t>(static_cast<
                                              typename std::conditional<std::is_signed<T>::value, int64_t, uint64_t>::type>(arg)),
                        slot.size);
        else if constexpr (IsSizeAndPointer<T>::value)
            storeBytes(at, arg.pointer, arg.usedSize(), slot.maxSize);
        else if (slot.size == 8)
            storeScalar(at, reinterpret_cast<uintptr_t>(textOf(arg)), 8);
        else if constexpr (std::is_same<T, sized_text>::value)
            storeText(at, arg.text, arg.text ? arg.length : 0, slot.maxSize);
        else
            storeText(at, textOf(arg), slot.maxSize);
    }
    // The low `size` (1, 2, 4 or 8) bytes of `value` in the host's byte order.
    static void storeScalar(uint8_t* at, uint64_t value, unsigned size)
    {
        switch (size) {
        case 1: *at = static_cast<uint8_t>(value); break;
        case 2: {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(at, &v, 2);
            break;
        }
        case 4: {
            const uint32_t v = static_cast<uint32_t>(value);
            std::memcpy(at, &v, 4);
            break;
        }
        default: std::memcpy(at, &value, 8); break;
        }
    }

    template <typename T>
    void traceParam(const T& arg) const
    {
        if constexpr (std::is_same<T, bool>::value)
            traceParamNonPtr(arg ? 1 : 0);
        else if constexpr (std::is_enum<T>::value)
            traceParamNonPtr(static_cast<uint32_t>(arg));
        else if constexpr (std::is_integral<T>::value)
            traceParamNonPtr(static_cast<uint64_t>(
                static_cast<typename std::conditional<std::is_signed<T>::value, int64_t, uint64_t>::type>(arg)));
        else if constexpr (isText<T>())
            traceParamPtr(arg);
        else if constexpr (std::is_same<T, sized_text>::value)
            traceParamPtr(arg.text);
        else if constexpr (std::is_pointer<T>::value || std::is_null_pointer<T>::value)
            traceParamPtr(static_cast<const void*>(arg));
        else if constexpr (IsSizeAndPointer<T>::value) {
            traceParamNonPtr(arg.usedSize());
            traceParamPtr(arg.pointer);
        } else
            static_assert(!sizeof(T), "unsupported trace argument type");
    }

    template <typename T>
    void traceBypassParamSelector(const T& arg) const
    {
        if (currentField_ >= fields_.size())
            return;
        const uint32_t index = currentField_++;
        BypassTraceConsumer& consumer = *bypassConsumer_;
        if constexpr (std::is_enum<T>::value)
            consumer.unknownTypeField(bypassToken_, index, static_cast<uint32_t>(arg), 4);
        else if constexpr (std::is_integral<T>::value)
            consumer.traceField(bypassToken_, index, arg);
        else if constexpr (isText<T>())
            consumer.traceField(bypassToken_, index, static_cast<const char*>(arg));
        else if constexpr (std::is_same<T, sized_text>::value)
            consumer.traceField(bypassToken_, index, arg.text);
        else if constexpr (std::is_pointer<T>::value || std::is_null_pointer<T>::value)
            consumer.traceField(bypassToken_, index, static_cast<const void*>(arg));
        else if constexpr (IsSizeAndPointer<T>::value)
            consumer.traceField(bypassToken_, index, arg.pointer, static_cast<unsigned long>(arg.usedSize()));
        else
            static_assert(!sizeof(T), "unsupported trace argument type");
    }

    // One scalar (bool, integer, enumeration) widened to 64 bits.
    void traceParamNonPtr(uint64_t value) const;
    // One text, pointer or byte-array data argument.
    void traceParamPtr(const void* pointer) const;
    void prepareEventClassTrace(const FABEventClass& eventClass) const;
    void sendEventClassTrace(FABEventClass& eventClass) const;
    void sendEventCounterHitZero() const;
    uint32_t nextHitZeroMasterValue() const;
    void refreshNextHitValue() const { nextHitValue_ = nextHitZeroMasterValue(); }
    void ensureRecordBuffer() const;
    bool isSelected(uint32_t fieldIndex) const
    {
        return fieldIndex < FABEventClass::MAX_VALUES && (currentMask_ >> fieldIndex & 1u);
    }
    // A text or byte-array field at `at`: its 16-bit length, then its `max` bytes.
    static void storeText(uint8_t* at, const char* text, uint16_t max);
    // Of a text of `length` characters (0 for a null text); inline, as an instruction's
    // disassembly is stored.
    static void storeText(uint8_t* at, const char* text, uint64_t length, uint16_t max)
    {
        uint16_t stored = 0;
        if (max) {
            stored = length < max ? static_cast<uint16_t>(length + 1) : max;
            if (stored > 1)
                std::memcpy(at + 2, text, stored - 1u);
            at[2 + stored - 1] = 0;
        }
        std::memcpy(at, &stored, 2);
    }
    static void storeBytes(uint8_t* at, const void* data, uint64_t length, uint16_t max);
    template <typename Counter>
    ZIVO::v1::Status unregisterCounter(std::vector<Counter*>& counters, Counter* counter);

    // Debug-server mirror updates, done before or after the source's own change.
    void mirrorRename(const std::string& newName);
    void mirrorDescription(const std::string& description);
    void mirrorAddField(const FABEventFieldType& field);
    void mirrorAddEnumConstant(const FABEventFieldType& field, uint32_t value, const char* symbol);
    void mirrorRenameEnumConstant(const FABEventFieldType& field, uint32_t value, const char* symbol);
    void mirrorRemoveEnumConstant(const FABEventFieldType& field, uint32_t value);

    friend class EventCounter;

    // Text bypass.
    mutable BypassTraceConsumer* bypassConsumer_ = nullptr;
    mutable BypassTraceConsumer::TraceSourceToken* bypassToken_ = nullptr;
    mutable int32_t bypassState_ = BYPASS_UNDECIDED;
    mutable bool bypassAttached_ = false;

    mutable int32_t hitCheckDepth_ = 0;
    mutable uint64_t removedCounterSlots_ = 0;
    std::string name_;
    std::string description_;
    std::vector<std::unique_ptr<FABEventFieldType>> fields_;
    std::vector<std::unique_ptr<FABEventClass>> classes_;
    std::vector<uint64_t*> counters64_;
    std::vector<uint32_t*> counters32_;
    // Decided by Update, which counts its calls: whether either list above has counters,
    // and the one class with callbacks (null when none or several have them) and its index.
    bool hasCounters_ = false;
    FABEventClass* soleClass_ = nullptr;
    size_t soleIndex_ = 0;
    uint64_t updates_ = 0;
    // The argument kinds (kindsOf) that the sole class takes in place; null again at
    // each Update.
    mutable const uint8_t* soleKinds_ = nullptr;
    bool counterListChanged_ = false;
    bool callbackListChanged_ = false;

    // The record being written.
    mutable uint8_t* cursor_ = nullptr;
    mutable uint32_t currentMask_ = 0;
    mutable uint32_t currentField_ = 0;
    mutable uint64_t pendingLength_ = 0;
    mutable bool lengthPending_ = false;
    mutable std::unique_ptr<uint8_t[]> recordBuffer_;
    // The argument kinds isPlainFor decided for last, and its answer.
    mutable const uint8_t* plainKinds_ = nullptr;
    mutable bool plain_ = false;

    ActivationFlag active_;
    std::set<bool*> activationMirrors_;
    mutable std::vector<EventCounter*> eventCounters_;  // null while removed during a hit check
    mutable EventCounter masterCounter_{0, 0, nullptr, true};
    mutable uint32_t nextHitValue_ = 0;
    ComponentTrace* owner_ = nullptr;
    quenta::r0main::QuentaInstance* quentaInstance_ = nullptr;
    quenta::r0main::QuentaInstanceBuilder* quentaBuilder_ = nullptr;
    bool hidden_ = false;
};

// A source whose events carry the arguments Args, in field order.
template <typename... Args>
class EventSource : public EventSourceBase
{
public:
    EventSource(const char* name = "", const char* description = "") : EventSourceBase(name, description) {}
    void fire(Args... args) const { fireEvent(args...); }
};

}  // namespace fab
