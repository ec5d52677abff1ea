#pragma once

// Event streams: one subscription of one client to one event source of an instance, and
// the registry of the enabled streams that a producer fans each event out to. A producer
// emits an event in three steps on every stream: begin (the stream opens its callback
// message and the "fields" object in it), the field values, end (the stream closes the
// message, applies its trace ranges and its counter, adds its stream id and the source
// instance and sends it). The message is written once, in its final encoding, into a
// message object the stream keeps from event to event, so a warm stream allocates
// nothing per event.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Core/QuentaValue.h"
#include "Quenta/Instance/QuentaEventSourceInfo.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

// Completed event callbacks that wait to be sent, for example once a lock is released.
using QuentaCallbackList = std::vector<std::unique_ptr<QuentaRequest>>;

// A bound handler returning a code; an empty one answers E_not_implemented.
template <typename... Args>
class QuentaDelegate
{
public:
    using Function = std::function<QuentaErrorCode(Args...)>;

    QuentaDelegate() = default;
    QuentaDelegate(Function function) : function_(std::move(function)) {}
    template <typename T>
    static QuentaDelegate bind(T* object, QuentaErrorCode (T::*member)(Args...))
    {
        return QuentaDelegate([object, member](Args... args) { return (object->*member)(args...); });
    }

    QuentaErrorCode operator()(Args... args) const { return function_ ? function_(args...) : E_not_implemented; }
    explicit operator bool() const { return static_cast<bool>(function_); }

private:
    Function function_;
};

// A breakpoint action on a stream: its name and the stream it names (all ones for none).
struct BreakpointAction
{
    std::string action;
    uint64_t esId = 0;
};

template <>
struct QuentaRecordMembers<BreakpointAction>
{
    static bool hasEsId(const BreakpointAction& action) { return action.esId != QUENTA_UINT64_MAX; }
    static const auto& list()
    {
        using R = BreakpointAction;
        static const auto members = std::make_tuple(quentaMandatory("action", &R::action),
                                                    quentaOptional("esId", &R::esId, 0, &hasEsId));
        return members;
    }
};

class EventStream
{
public:
    EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    virtual ~EventStream();

    virtual QuentaErrorCode enable() = 0;
    virtual QuentaErrorCode disable() = 0;
    // The defaults answer E_not_supported_for_event_source; setOptions accepts no options.
    virtual QuentaErrorCode getState(QuentaValueMap& state);
    virtual QuentaErrorCode flush(uint64_t requestId);
    virtual QuentaErrorCode setOptions(const QuentaValueMap& options, bool eventStreamCreate,
                                       std::string& errorMessage);
    virtual QuentaErrorCode action(const BreakpointAction& action);
    virtual QuentaErrorCode insertTrigger();

    void setProperties(QuentaInstance* instance, const EventSourceInfo* sourceInfo, uint64_t ecInstId,
                       const std::string& ecFunc, uint64_t esId, bool syncEc);
    void setCounter(uint64_t startVal, const EventCounterMode& mode);
    // `aspect` is ":pc" or a "uint", "int" or "bool" field of the source; the ranges come
    // in (start, end, mask) triples, none switching the filter off.
    QuentaErrorCode setRanges(const std::string& aspect, const std::vector<uint64_t>& ranges);
    static bool checkRangesHelper(uint64_t value, const std::vector<uint64_t>& ranges);
    // Counts one event with the overflow actions; whether it is to be traced.
    bool counterTrigger();

    // Begins the event in a message object the caller keeps.
    void emitEventBegin(QuentaRequest& request, uint64_t time, uint64_t pc);
    // Begins the event in the stream's own message object.
    void emitEventBegin(uint64_t time, uint64_t pc);
    // One member of the event's "fields" object.
    template <typename T>
    void writeField(const char* name, const T& value)
    {
        noteAspectValue(name, std::strlen(name), value);
        fieldKey(name);
        currentRequest_->getWriter().persist(value);
    }
    template <typename T>
    void writeField(const std::string& name, const T& value)
    {
        noteAspectValue(name.data(), name.size(), value);
        fieldKey(name);
        currentRequest_->getWriter().persist(value);
    }
    // For producers that encode a value themselves: writes and counts the key, and
    // returns the writer that takes the value next.
    QuentaU64JsonWriter& beginField(const std::string& name);
    // Records `value` for the range test when `name` is the range aspect.
    void noteAspectValue(const std::string& name, uint64_t value) { noteAspectNumber(name.data(), name.size(), value); }
    // Finishes the event and, with `send`, sends it unless the filters suppress it;
    // whether the filters let it pass. A stream deleted during its own send (see
    // deleteWhenIdle) is gone when this returns.
    bool emitEventEnd(bool send);

    QuentaInstance* getInstance() const { return instance_; }
    const EventSourceInfo* getSourceInfo() const { return sourceInfo_; }
    uint64_t getEcInstId() const { return ecInstId_; }
    const std::string& getEcFunc() const { return ecFunc_; }
    uint64_t getEsId() const { return esId_; }
    bool getSyncEc() const { return syncEc_; }
    bool isEnabled() const { return enabled_; }
    bool isCounter() const { return counter_; }
    uint64_t getCounterValue() const { return counterValue_; }
    const std::string& getRangeAspect() const { return rangeAspect_; }
    bool getIsProxy() const { return isProxy_; }
    void setIsProxy(bool isProxy) { isProxy_ = isProxy; }
    void setSInstIdOverride(uint64_t sInstId) { sInstIdOverride_ = sInstId; }
    int getSendDepth() const { return sendDepth_; }
    // The owner's release while a callback is in flight: the stream deletes itself
    // when the callback returns.
    void setDeleteWhenIdle() { deleteWhenIdle_ = true; }

protected:
    bool enabled_ = false;

private:
    template <typename T>
    void noteAspectValue(const char* name, size_t length, const T& value)
    {
        if (std::is_integral<T>::value)
            noteAspectNumber(name, length, static_cast<uint64_t>(numberOf(value)));
    }
    template <typename T>
    static uint64_t numberOf(const T& value)
    {
        if constexpr (std::is_integral<T>::value)
            return static_cast<uint64_t>(value);
        else
            return 0;
    }
    void noteAspectNumber(const char* name, size_t length, uint64_t value)
    {
        if (!rangeAspect_.empty() && rangeAspect_.size() == length &&
            std::memcmp(rangeAspect_.data(), name, length) == 0) {
            aspectValueValid_ = true;
            aspectValue_ = value;
        }
    }
    template <typename Name>
    void fieldKey(const Name& name)
    {
        QuentaU64JsonWriter& writer = currentRequest_->getWriter();
        writer.persist(name);
        ++writer[fieldsIndex_ + 1];
    }
    // The overflow actions of a counted event; whether it is to be traced.
    bool countEvent();
    void send();

    QuentaInstance* instance_ = nullptr;
    const EventSourceInfo* sourceInfo_ = nullptr;
    uint64_t ecInstId_ = QUENTA_UINT64_MAX;
    std::string ecFunc_;
    uint64_t esId_ = QUENTA_UINT64_MAX;
    bool syncEc_ = false;
    QuentaRequest* currentRequest_ = nullptr;
    std::unique_ptr<QuentaRequest> ownedRequest_;  // kept from event to event
    size_t fieldsIndex_ = 0;
    bool fieldsOpen_ = false;
    bool counter_ = false;
    uint64_t startVal_ = 0;
    uint64_t counterValue_ = 0;
    EventCounterMode counterMode_;
    std::string rangeAspect_;
    std::vector<uint64_t> ranges_;
    bool aspectValueValid_ = false;
    uint64_t aspectValue_ = 0;
    bool isProxy_ = false;
    uint64_t sInstIdOverride_ = QUENTA_UINT64_MAX;
    int sendDepth_ = 0;
    bool deleteWhenIdle_ = false;
};

class QuentaEventRegistry;

// The generic stream: enabled while it is in its source's registry. Without a registry
// it stands for a stream of another instance.
class QuentaEventStream : public EventStream
{
public:
    explicit QuentaEventStream(QuentaEventRegistry* registry) : registry_(registry) {}
    QuentaErrorCode enable() override;
    QuentaErrorCode disable() override;

private:
    QuentaEventRegistry* registry_;
};

// The enabled streams of one event source; owns none of them. Streams join and leave
// also while an event is being emitted (a synchronous callback, a counter overflow, a
// subscriber served in process): a stream that leaves then is skipped, one that joins
// takes part from the next event on. A registry shared between threads is given a lock,
// held while the set changes and while events are prepared from it.
class QuentaEventRegistry
{
public:
    explicit QuentaEventRegistry(std::recursive_mutex* lock = nullptr) : lock_(lock) {}
    QuentaEventRegistry(const QuentaEventRegistry&) = delete;
    QuentaEventRegistry& operator=(const QuentaEventRegistry&) = delete;
    // Disables the streams still registered.
    ~QuentaEventRegistry();

    // False when the stream was there already.
    bool registerEventStream(EventStream* stream);
    // False when the stream was not there.
    bool unregisterEventStream(EventStream* stream);
    bool empty() const { return streams_.empty() && joined_.empty(); }
    bool contains(const EventStream* stream) const;

    void emitEventBegin(uint64_t time, uint64_t pc);
    template <typename Name, typename T>
    void writeField(const Name& name, const T& value)
    {
        for (EventStream* stream : streams_)
            if (stream)
                stream->writeField(name, value);
    }
    // Calls `write(stream)` on every stream that began the event.
    template <typename Write>
    void forEachStream(const Write& write)
    {
        for (EventStream* stream : streams_)
            if (stream)
                write(*stream);
    }
    void emitEventEnd();

    // Completes one event per stream in a fresh message without sending it, under the
    // lock: `writeFields(stream)` writes the fields. Streams whose callback instance is
    // `leaveOut` are skipped; callbacks that the stream's filters suppress are kept only
    // when `unfiltered`. The caller sends `callbacks` after releasing whatever it holds.
    void prepareEvent(uint64_t time, const std::function<void(EventStream&)>& writeFields, bool unfiltered,
                      uint64_t leaveOut, QuentaCallbackList& callbacks);

private:
    struct Iteration;
    void settle();

    std::recursive_mutex* lock_;
    std::vector<EventStream*> streams_;  // by address; null marks one that left during an event
    std::vector<EventStream*> joined_;   // joined during an event
    int iterating_ = 0;
};

}  // namespace r0main
}  // namespace quenta
