#include "Quenta/Instance/QuentaEventStream.h"

#include <algorithm>

#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

// Locks a registry's lock when it has one.
class OptionalLock
{
public:
    explicit OptionalLock(std::recursive_mutex* lock) : lock_(lock)
    {
        if (lock_)
            lock_->lock();
    }
    ~OptionalLock()
    {
        if (lock_)
            lock_->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    std::recursive_mutex* lock_;
};

}  // namespace

EventStream::EventStream() = default;

EventStream::~EventStream() = default;

QuentaErrorCode EventStream::getState(QuentaValueMap&)
{
    return E_not_supported_for_event_source;
}

QuentaErrorCode EventStream::flush(uint64_t)
{
    return E_not_supported_for_event_source;
}

QuentaErrorCode EventStream::setOptions(const QuentaValueMap& options, bool, std::string&)
{
    return options.empty() ? E_ok : E_not_supported_for_event_source;
}

QuentaErrorCode EventStream::action(const BreakpointAction&)
{
    return E_not_supported_for_event_source;
}

QuentaErrorCode EventStream::insertTrigger()
{
    return E_not_supported_for_event_source;
}

void EventStream::setProperties(QuentaInstance* instance, const EventSourceInfo* sourceInfo, uint64_t ecInstId,
                                const std::string& ecFunc, uint64_t esId, bool syncEc)
{
    instance_ = instance;
    sourceInfo_ = sourceInfo;
    ecInstId_ = ecInstId;
    ecFunc_ = ecFunc;
    esId_ = esId;
    syncEc_ = syncEc;
}

void EventStream::setCounter(uint64_t startVal, const EventCounterMode& mode)
{
    counter_ = true;
    startVal_ = counterValue_ = startVal;
    counterMode_ = mode;
}

QuentaErrorCode EventStream::setRanges(const std::string& aspect, const std::vector<uint64_t>& ranges)
{
    if (ranges.size() % 3)
        return E_not_supported_for_event_source;
    if (aspect != ":pc") {
        const auto& fields = sourceInfo_ ? sourceInfo_->fields : std::vector<EventSourceFieldInfo>();
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&aspect](const EventSourceFieldInfo& f) { return f.name == aspect; });
        if (field == fields.end() || (field->type != "uint" && field->type != "int" && field->type != "bool"))
            return E_not_supported_for_event_source;
    }
    ranges_ = ranges;
    rangeAspect_ = ranges.empty() ? std::string() : aspect;
    return E_ok;
}

bool EventStream::checkRangesHelper(uint64_t value, const std::vector<uint64_t>& ranges)
{
    if (ranges.empty())
        return true;
    for (size_t i = 0; i + 2 < ranges.size(); i += 3) {
        const uint64_t mask = ranges[i + 2];
        const uint64_t masked = value & mask;
        if ((ranges[i] & mask) <= masked && masked <= (ranges[i + 1] & mask))
            return true;
    }
    return false;
}

bool EventStream::countEvent()
{
    const uint64_t old = counterValue_++;
    if (old != QUENTA_UINT64_MAX)
        return counterMode_.nonOverflowTrace;
    if (counterMode_.overflowDisableTrace)
        disable();
    if (counterMode_.overflowReload)
        counterValue_ = startVal_;
    if (counterMode_.overflowStopSim && instance_) {
        QuentaRequest stop;
        stop.initRequest(std::string("simulationTime_stop"), 1);
        instance_->getAdapter().call(stop);
    }
    return counterMode_.overflowTrace;
}

bool EventStream::counterTrigger()
{
    return countEvent();
}

void EventStream::emitEventBegin(QuentaRequest& request, uint64_t time, uint64_t pc)
{
    currentRequest_ = &request;
    request.setExpectsResponse(syncEc_);
    request.initRequest(ecFunc_, ecInstId_);
    QuentaU64JsonWriter::Request& params = *request.getOpenRequest();
    if (syncEc_)
        params.member("syncEc", true);
    params.member("time", time);
    params.key("fields");
    QuentaU64JsonWriter& writer = request.getWriter();
    fieldsIndex_ = writer.size();
    writer.appendWord(u64json::c_invalid);
    writer.appendWord(0);
    fieldsOpen_ = true;
    aspectValueValid_ = false;
    if (rangeAspect_ == ":pc" && pc != QUENTA_UINT64_MAX) {
        aspectValueValid_ = true;
        aspectValue_ = pc;
    }
}

void EventStream::emitEventBegin(uint64_t time, uint64_t pc)
{
    if (!ownedRequest_)
        ownedRequest_.reset(new QuentaRequest);
    else
        ownedRequest_->clear();
    emitEventBegin(*ownedRequest_, time, pc);
}

QuentaU64JsonWriter& EventStream::beginField(const std::string& name)
{
    fieldKey(name);
    return currentRequest_->getWriter();
}

bool EventStream::emitEventEnd(bool send)
{
    // A stream that joined its registry after the event began has nothing to finish.
    if (!currentRequest_)
        return false;
    QuentaRequest& request = *currentRequest_;
    if (fieldsOpen_) {
        QuentaU64JsonWriter& writer = request.getWriter();
        writer[fieldsIndex_] = u64json::c_object | (writer.size() - fieldsIndex_);
        fieldsOpen_ = false;
    }
    bool pass = !(aspectValueValid_ && !ranges_.empty() && !checkRangesHelper(aspectValue_, ranges_));
    if (pass && counter_)
        pass = countEvent();
    QuentaU64JsonWriter::Request& params = *request.getOpenRequest();
    params.member("esId", esId_);
    params.member("sInstId", sInstIdOverride_ != QUENTA_UINT64_MAX ? sInstIdOverride_
                                                                  : instance_ ? instance_->getInstId() : 0);
    if (pass && send) {
        this->send();
        if (deleteWhenIdle_ && sendDepth_ == 0) {
            delete this;
            return pass;
        }
    }
    currentRequest_ = nullptr;
    return pass;
}

void EventStream::send()
{
    ++sendDepth_;
    try {
        if (instance_)
            instance_->getRequestManager().callAndPerhapsWaitForResponse(*currentRequest_, false);
    } catch (const QuentaErrorException&) {
        // A synchronous callback's failure has no outcome for the emitter.
    }
    --sendDepth_;
}

QuentaErrorCode QuentaEventStream::enable()
{
    if (enabled_)
        return E_ok;
    if (!registry_ || !registry_->registerEventStream(this))
        return E_error_enabling_event_stream;
    enabled_ = true;
    return E_ok;
}

QuentaErrorCode QuentaEventStream::disable()
{
    if (!enabled_)
        return E_ok;
    if (!registry_ || !registry_->unregisterEventStream(this))
        return E_error_disabling_event_stream;
    enabled_ = false;
    return E_ok;
}

// One pass over the set: streams that leave meanwhile are nulled, streams that join wait.
struct QuentaEventRegistry::Iteration
{
    explicit Iteration(QuentaEventRegistry& registry) : registry(registry) { ++registry.iterating_; }
    ~Iteration()
    {
        if (--registry.iterating_ == 0)
            registry.settle();
    }
    QuentaEventRegistry& registry;
};

QuentaEventRegistry::~QuentaEventRegistry()
{
    while (!empty()) {
        EventStream* first = nullptr;
        for (EventStream* stream : streams_)
            if (stream && !first)
                first = stream;
        if (!first)
            first = joined_.front();
        if (first->disable() != E_ok)
            unregisterEventStream(first);
    }
}

bool QuentaEventRegistry::contains(const EventStream* stream) const
{
    return std::find(streams_.begin(), streams_.end(), stream) != streams_.end() ||
           std::find(joined_.begin(), joined_.end(), stream) != joined_.end();
}

bool QuentaEventRegistry::registerEventStream(EventStream* stream)
{
    OptionalLock lock(lock_);
    if (!stream || contains(stream))
        return false;
    if (iterating_) {
        joined_.push_back(stream);
        return true;
    }
    streams_.insert(std::upper_bound(streams_.begin(), streams_.end(), stream), stream);
    return true;
}

bool QuentaEventRegistry::unregisterEventStream(EventStream* stream)
{
    OptionalLock lock(lock_);
    if (!stream)
        return false;
    const auto joined = std::find(joined_.begin(), joined_.end(), stream);
    if (joined != joined_.end()) {
        joined_.erase(joined);
        return true;
    }
    const auto found = std::find(streams_.begin(), streams_.end(), stream);
    if (found == streams_.end())
        return false;
    if (iterating_)
        *found = nullptr;
    else
        streams_.erase(found);
    return true;
}

void QuentaEventRegistry::settle()
{
    streams_.erase(std::remove(streams_.begin(), streams_.end(), nullptr), streams_.end());
    for (EventStream* stream : joined_)
        streams_.insert(std::upper_bound(streams_.begin(), streams_.end(), stream), stream);
    joined_.clear();
}

void QuentaEventRegistry::emitEventBegin(uint64_t time, uint64_t pc)
{
    for (EventStream* stream : streams_)
        if (stream)
            stream->emitEventBegin(time, pc);
}

void QuentaEventRegistry::emitEventEnd()
{
    Iteration iteration(*this);
    // By index: the vector neither grows nor shrinks while the iteration lasts.
    for (size_t i = 0; i < streams_.size(); ++i)
        if (EventStream* stream = streams_[i])
            stream->emitEventEnd(true);
}

void QuentaEventRegistry::prepareEvent(uint64_t time, const std::function<void(EventStream&)>& writeFields,
                                       bool unfiltered, uint64_t leaveOut, QuentaCallbackList& callbacks)
{
    OptionalLock lock(lock_);
    Iteration iteration(*this);
    for (size_t i = 0; i < streams_.size(); ++i) {
        EventStream* stream = streams_[i];
        if (!stream || stream->getEcInstId() == leaveOut)
            continue;
        std::unique_ptr<QuentaRequest> callback(new QuentaRequest);
        stream->emitEventBegin(*callback, time, QUENTA_UINT64_MAX);
        writeFields(*stream);
        if (stream->emitEventEnd(false) || unfiltered) {
            callback->closeRequest();
            callbacks.push_back(std::move(callback));
        }
    }
}

}  // namespace r0main
}  // namespace quenta
