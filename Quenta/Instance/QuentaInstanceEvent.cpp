// The event facet: sources, stream ids and the stream functions.

#include "Quenta/Instance/QuentaInstanceEvent.h"

#include <algorithm>

#include "Quenta/Instance/QuentaEventBuffer.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

// Names the functions this facet serves and the handler of each. attachTo registers the rows with
// the instance's decoder, and serveLocked searches the same table by method name, so a function
// added here works in both modes. ec_eventBuffer is deliberately absent: attachTo registers it
// separately, and serveLocked falls back to it when no row matches.
const QuentaFunctionRow<QuentaInstanceEvent> eventFacetFunctions[] = {
    {"event_getEventSources", &QuentaInstanceEvent::impl_event_getEventSources},
    {"event_getEventSource", &QuentaInstanceEvent::impl_event_getEventSource},
    {"event_registerProxyEventSource", &QuentaInstanceEvent::impl_event_registerProxyEventSource},
    {"event_unregisterProxyEventSource", &QuentaInstanceEvent::impl_event_unregisterProxyEventSource},
    {"eventStream_create", &QuentaInstanceEvent::impl_eventStream_create},
    {"eventStream_destroy", &QuentaInstanceEvent::impl_eventStream_destroy},
    {"eventStream_enable", &QuentaInstanceEvent::impl_eventStream_enable},
    {"eventStream_disable", &QuentaInstanceEvent::impl_eventStream_disable},
    {"eventStream_getCounter", &QuentaInstanceEvent::impl_eventStream_getCounter},
    {"eventStream_setTraceRanges", &QuentaInstanceEvent::impl_eventStream_setTraceRanges},
    {"eventStream_getState", &QuentaInstanceEvent::impl_eventStream_getState},
    {"eventStream_flush", &QuentaInstanceEvent::impl_eventStream_flush},
    {"eventStream_setOptions", &QuentaInstanceEvent::impl_eventStream_setOptions},
    {"eventStream_action", &QuentaInstanceEvent::impl_eventStream_action},
    {"eventBuffer_create", &QuentaInstanceEvent::impl_eventBuffer_create},
    {"eventBuffer_flush", &QuentaInstanceEvent::impl_eventBuffer_flush},
    {"eventBuffer_destroy", &QuentaInstanceEvent::impl_eventBuffer_destroy},
};

// Stream ids beyond the table's end that a client may skip at once.
constexpr uint64_t MaxStreamIdSkip = 65536;

// The instance that sent a request: the upper half of its id, 0 for a notification.
uint64_t requestingInstance(const QuentaReceivedRequest& request)
{
    // A request id of 0x0000000500000007, for example, gives instance 5.
    return request.isNotification() ? 0 : request.getRequestId() >> 32;
}

}  // namespace

// A null instance leaves the facet unattached under a placeholder logger name. Nothing is
// registered until attachTo runs, and answer() then passes a null sending interface.
QuentaInstanceEvent::QuentaInstanceEvent(QuentaInstance* instance) : logger_("unattached QuentaInstanceEvent")
{
    if (instance)
        attachTo(instance);
}

// The stream table holds owning raw pointers, so what is left in it is released here. The ids are
// not put back on the free list because the table goes away with the facet.
QuentaInstanceEvent::~QuentaInstanceEvent()
{
    for (uint64_t esId = 0; esId < eventStreams_.size(); ++esId)
        if (eventStreams_[esId])
            releaseStream(esId, false);
}

// Binds the facet to its instance and registers its functions. Whether requests take the lock is
// decided here, once, so lock_ has to be set before this call; setting it later would leave the
// direct handlers registered.
void QuentaInstanceEvent::attachTo(QuentaInstance* instance)
{
    attachedInstance_ = instance;
    logger_.setName(instance->getInstName());
    QuentaFunctionDecoder& decoder = instance->getFunctionDecoder();
    // The row is taken by value so its handler can be swapped for serveLocked while the shared
    // table keeps the real one, which serveLocked needs to find.
    for (QuentaFunctionRow<QuentaInstanceEvent> row : eventFacetFunctions) {
        if (lock_)
            row.function = &QuentaInstanceEvent::serveLocked;
        decoder.registerFunction(this, row, "QuentaInstanceEvent");
    }
    decoder.registerFunction(this, "ec_eventBuffer",
                             lock_ ? &QuentaInstanceEvent::serveLocked : &QuentaInstanceEvent::impl_ec_eventBuffer,
                             quentaEventCallbackDescription("Event buffer ingress port."), "QuentaInstanceEvent");
    instance->setEventHandler(this);
}

// ---------------------------------------------------------------------------------------
// Sources

QuentaInstanceEvent::EventSourceInfoAndDelegate& QuentaInstanceEvent::addEventSource(const std::string& name,
                                                                                     bool isHidden)
{
    // A source's evSrcId is its index in eventSources_. The code that adds, deletes and renames
    // sources relies on this and leaves existing entries in their places.
    eventSources_.emplace_back();
    EventSourceInfoAndDelegate& source = eventSources_.back();
    source.name = name;
    source.isHidden = isHidden;
    source.evSrcId = eventSources_.size() - 1;
    // The default delegate is copied now, so the source has a way to create streams unless the
    // caller replaces it through the returned reference.
    source.createEsDelegate = defaultEsCreateDelegate_;
    // A name that is already in the map now leads to the new entry.
    eventSourceIdsByName_[name] = source.evSrcId;
    return source;
}

// Adds a copy of a source prepared by the caller. A duplicate name throws before anything is
// changed, and whatever evSrcId the caller had set is overwritten with the index of the copy.
uint64_t QuentaInstanceEvent::addEventSource(const EventSourceInfoAndDelegate& source)
{
    if (hasEventSource(source.name))
        throw QuentaInternalError("Duplicate event source added");
    eventSources_.push_back(source);
    EventSourceInfoAndDelegate& added = eventSources_.back();
    added.evSrcId = eventSources_.size() - 1;
    eventSourceIdsByName_[added.name] = added.evSrcId;
    return added.evSrcId;
}

// Deletes by marking rather than erasing, because erasing would shift the ids of later sources.
// With five sources, deleting id 2 leaves 3 and 4 as they were; id 2 is refused by
// eventStream_create from then on and is not handed out again.
void QuentaInstanceEvent::deleteEventSource(const std::string& name)
{
    const auto found = eventSourceIdsByName_.find(name);
    if (found == eventSourceIdsByName_.end())
        throw QuentaInternalError("Internal Error: Unknown event in deleteEventSource, instance name = " +
                                  logger_.getName() + ", event name = " + name);
    // The entry is looked up before the map erase below, after which `found` may no longer be
    // read.
    EventSourceInfoAndDelegate& source = eventSources_[found->second];
    source.isProxySource = false;
    eventSourceIdsByName_.erase(found);
    source.isValid = false;
}

// The source keeps its evSrcId, so clients that know the id are not affected by the new name.
// Another source that already has the new name is deleted first, which keeps each name leading to
// one entry.
void QuentaInstanceEvent::renameEventSource(const std::string& oldName, const std::string& newName)
{
    const auto found = eventSourceIdsByName_.find(oldName);
    if (found == eventSourceIdsByName_.end())
        throw QuentaInternalError("renameEventSource(" + oldName + ", " + newName + "): Unknown event source");
    const uint64_t evSrcId = found->second;
    if (hasEventSource(newName))
        deleteEventSource(newName);
    eventSources_[evSrcId].name = newName;
    eventSourceIdsByName_.erase(oldName);
    eventSourceIdsByName_[newName] = evSrcId;
}

// Gives access to the stored entry itself, not a copy, so changes made through the reference show
// up in later queries and in streams created afterwards.
QuentaInstanceEvent::EventSourceInfoAndDelegate& QuentaInstanceEvent::enhanceEventSource(const std::string& name)
{
    const auto found = eventSourceIdsByName_.find(name);
    if (found == eventSourceIdsByName_.end())
        throw QuentaInternalError("enhanceEventSource(" + name + "): Unknown event source");
    return eventSources_[found->second];
}

// Hidden sources are left out of this list only: event_getEventSource still finds them by name,
// and eventStream_create accepts their id.
void QuentaInstanceEvent::impl_event_getEventSources(QuentaReceivedRequest& request)
{
    QuentaU64JsonWriter& result = request.startOkResponse();
    {
        // The inner block ends the life of the array writer before answer() sends the response.
        QuentaU64JsonWriter::Array sources(&result);
        for (const EventSourceInfoAndDelegate& source : eventSources_)
            if (source.isValid && !source.isHidden)
                sources.element(static_cast<const EventSourceInfo&>(source));
    }
    answer(request);
}

void QuentaInstanceEvent::impl_event_getEventSource(QuentaReceivedRequest& request)
{
    std::string name;
    request.getArg("name", name);
    // Deleted sources have left the name map, so they are reported as unknown here without a check
    // of isValid.
    const auto found = eventSourceIdsByName_.find(name);
    if (found == eventSourceIdsByName_.end()) {
        answerError(request, E_unknown_event_source, "Unknown event source");
        return;
    }
    PersistPSH<QuentaU64JsonWriter, EventSourceInfo>::persist(request.startOkResponse(), eventSources_[found->second]);
    answer(request);
}

// ---------------------------------------------------------------------------------------
// Streams

uint64_t QuentaInstanceEvent::findFreeEventStreamId(uint64_t minEsId)
{
    // Freed ids are tried in the order they were listed, so the first one that is large enough
    // wins, not the smallest.
    for (auto it = freeEventStreamIds_.begin(); it != freeEventStreamIds_.end(); ++it) {
        if (*it >= minEsId) {
            const uint64_t esId = *it;
            freeEventStreamIds_.erase(it);
            return esId;
        }
    }
    const uint64_t size = eventStreams_.size();
    // The result is the larger of the table size and minEsId. With 3 slots and minEsId 5 it is
    // max(4, 6) - 1 = 5; the table grows to 6 slots, and ids 3 and 4 go on the free list. A
    // minEsId of all ones wraps to 0 in the sum, so the end of the table is used.
    const uint64_t esId = std::max(size + 1, minEsId + 1) - 1;
    eventStreams_.resize(esId + 1, nullptr);
    for (uint64_t skipped = size; skipped < esId; ++skipped)
        freeEventStreamIds_.push_back(skipped);
    return esId;
}

// Null stands both for an id beyond the table and for a slot whose stream was released.
EventStream* QuentaInstanceEvent::getEventStream(uint64_t esId) const
{
    return esId < eventStreams_.size() ? eventStreams_[esId] : nullptr;
}

// Stands in for every handler when the facet has a lock: it takes the lock, then finds the real
// handler by method name. The mutex is recursive, so a handler that leads back into a locked path
// on the same thread does not block itself.
void QuentaInstanceEvent::serveLocked(QuentaReceivedRequest& request)
{
    const std::string method = request.getMethod();
    std::lock_guard<std::recursive_mutex> lock(*lock_);
    for (const QuentaFunctionRow<QuentaInstanceEvent>& row : eventFacetFunctions)
        if (method == row.name) {
            (this->*row.function)(request);
            return;
        }
    impl_ec_eventBuffer(request);
}

void QuentaInstanceEvent::storeStream(uint64_t esId, EventStream* stream)
{
    eventStreams_[esId] = stream;
}

// Takes a stream out of the table; the slot must not be empty. The result of disable() is ignored,
// so a caller that has to report a failed disable must call it first, as impl_eventStream_destroy
// does.
void QuentaInstanceEvent::releaseStream(uint64_t esId, bool freeId)
{
    EventStream* stream = eventStreams_[esId];
    if (stream->isEnabled())
        stream->disable();
    // A nonzero send depth means the stream is in the middle of sending, possibly further up this
    // call stack. Deleting it now would pull the object from under that code, so the deletion is
    // left to the stream.
    if (stream->getSendDepth() != 0)
        stream->setDeleteWhenIdle();
    else
        delete stream;
    // The slot is emptied even when the deletion is deferred, so requests no longer find the
    // stream and its id can be given to another.
    eventStreams_[esId] = nullptr;
    if (freeId)
        freeEventStreamIds_.push_back(esId);
}

// Creates a stream in stages: check the source and arguments, let the source's delegate make the
// object, store it under an id, configure it, then enable it. A failure before storing just drops
// the object; a later one goes through releaseStream, which also frees the id.
void QuentaInstanceEvent::impl_eventStream_create(QuentaReceivedRequest& request)
{
    uint64_t evSrcId = 0, ecInstId = 0;
    request.getArg("evSrcId", evSrcId);
    request.getArg("ecInstId", ecInstId);
    if (evSrcId >= eventSources_.size() || !eventSources_[evSrcId].isValid) {
        answerError(request, E_unknown_event_source_id, "Unknown event source id");
        return;
    }
    EventSourceInfoAndDelegate& source = eventSources_[evSrcId];
    // Proxy sources take a separate path, which receives the request as it came.
    if (source.isProxySource) {
        impl_eventStream_create_proxy(request);
        return;
    }
    std::vector<std::string> fields;
    // Without a "fields" argument the stream gets all fields of the source, in the source's order.
    if (!request.getOptionalArg("fields", fields))
        for (const EventSourceFieldInfo& field : source.fields)
            fields.push_back(field.name);
    // Done once, before the first local stream is made, so that streams are cleaned up when the
    // instance they send to goes away.
    if (!registryChangedSubscribed_)
        register_ec_QUENTA_INSTANCE_REGISTRY_CHANGED();
    std::string ecFunc;
    request.getOptionalArg("ecFunc", ecFunc);
    // A missing or empty ecFunc is derived from the source: a source named "TICK" gives "ec_TICK".
    // A name given by the client must already have the prefix.
    if (ecFunc.empty()) {
        ecFunc = "ec_" + source.name;
    } else if (ecFunc.compare(0, 3, "ec_") != 0) {
        answerError(request, E_unsupported_argument_value, "ecFunc must always start with 'ec_'");
        return;
    }
    bool syncEc = false, counter = false, disable = false, isProxy = false;
    request.getOptionalArg("syncEc", syncEc);
    request.getOptionalArg("counter", counter);
    request.getOptionalArg("disable", disable);
    QuentaValueMap options;
    const bool hasOptions = request.getOptionalArg("options", options);
    request.getOptionalArg("isProxy", isProxy);
    uint64_t startVal = 0;
    EventCounterMode counterMode;
    // startVal and counterMode are looked at only when a counter was asked for.
    if (counter) {
        request.getOptionalArg("startVal", startVal);
        request.getOptionalArg("counterMode", counterMode);
    }
    EventStream* stream = nullptr;
    const QuentaErrorCode created = source.createEsDelegate(stream, source, fields);
    // The delegate may report an error, or report success without making a stream. Both are
    // failures, and the second gets an error code of its own. Deleting a null pointer does
    // nothing.
    if (created != E_ok || !stream) {
        delete stream;
        answerError(request, created != E_ok ? created : E_error_creating_event_stream,
                    "Failed to create the event stream");
        return;
    }
    // Owns the stream until it is in the table, so the early return below frees it.
    std::unique_ptr<EventStream> made(stream);
    uint64_t minEsId = 0;
    request.getOptionalArg("minEsId", minEsId);
    // Bounds how far a single request can grow the table. With 10 slots, a minEsId up to 65546 is
    // accepted.
    if (minEsId > eventStreams_.size() + MaxStreamIdSkip) {
        answerError(request, E_unsupported_argument_value, "minEsId lies too far beyond the used stream ids");
        return;
    }
    const uint64_t esId = findFreeEventStreamId(minEsId);
    // Ownership passes to the table only after the id was found, so an exception while the table
    // grows does not leak the stream.
    storeStream(esId, made.release());
    // The stream learns its target, id and source before options are set or it is enabled, since
    // it may send as soon as it is enabled.
    stream->setProperties(attachedInstance_, &source, ecInstId, ecFunc, esId, syncEc);
    if (counter)
        stream->setCounter(startVal, counterMode);
    if (isProxy)
        stream->setSInstIdOverride(requestingInstance(request));
    QuentaErrorCode code = E_ok;
    std::string message;
    if (hasOptions) {
        std::string streamMessage;
        code = stream->setOptions(options, true, streamMessage);
        message = "Error setting options for event '" + source.name + "': " + streamMessage;
    }
    // With "disable" set the stream exists but stays off until eventStream_enable is called.
    // Options that were refused also skip this step.
    if (code == E_ok && !disable) {
        code = stream->enable();
        message = "Failed to enable event stream for event '" + source.name + "'";
    }
    if (code != E_ok) {
        releaseStream(esId, true);
        answerError(request, code, message);
        return;
    }
    // The id is returned after enabling, so unless "disable" was set the stream is already running
    // when the client learns its id.
    request.startOkResponse().persist(esId);
    answer(request);
}

// Looks up the stream named by "esId". On null the error response has already been sent, so the
// caller must return without answering again.
EventStream* QuentaInstanceEvent::requestedStream(QuentaReceivedRequest& request)
{
    uint64_t esId = 0;
    request.getArg("esId", esId);
    EventStream* stream = getEventStream(esId);
    if (!stream)
        answerError(request, E_unknown_event_stream_id, "Unknown event stream id");
    return stream;
}

// Common entry of the stream functions: finds the stream and passes it to the local or the proxy
// handler. The handlers therefore get a stream that is never null.
void QuentaInstanceEvent::serveStream(QuentaReceivedRequest& request, StreamHandler local, StreamHandler proxy)
{
    EventStream* stream = requestedStream(request);
    if (stream)
        (this->*(stream->getIsProxy() ? proxy : local))(request, stream);
}

void QuentaInstanceEvent::impl_eventStream_destroy(QuentaReceivedRequest& request)
{
    EventStream* stream = requestedStream(request);
    if (!stream)
        return;
    // For a proxy the target's stream goes first. If that fails, the local stream is kept.
    if (stream->getIsProxy() && impl_eventStream_destroy_target(request, stream) != E_ok)
        return;
    // Disabled here rather than in releaseStream so that a failure can be reported; the stream
    // then stays in the table under its id.
    if (stream->isEnabled()) {
        const QuentaErrorCode code = stream->disable();
        if (code != E_ok) {
            answerError(request, code, "Failed to disable event stream");
            return;
        }
    }
    releaseStream(stream->getEsId(), true);
    request.generateOkNullResponse();
    answer(request);
}

void QuentaInstanceEvent::impl_eventStream_enable(QuentaReceivedRequest& request)
{
    serveStream(request, &QuentaInstanceEvent::enableStream, &QuentaInstanceEvent::impl_eventStream_enable_proxy);
}

void QuentaInstanceEvent::enableStream(QuentaReceivedRequest& request, EventStream* stream)
{
    // Enabling a stream that is already enabled succeeds without calling enable() again.
    const QuentaErrorCode code = stream->isEnabled() ? E_ok : stream->enable();
    answerNullOr(request, code, "Failed to enable event stream");
}

void QuentaInstanceEvent::impl_eventStream_disable(QuentaReceivedRequest& request)
{
    serveStream(request, &QuentaInstanceEvent::disableStream, &QuentaInstanceEvent::impl_eventStream_disable_proxy);
}

void QuentaInstanceEvent::disableStream(QuentaReceivedRequest& request, EventStream* stream)
{
    // Disabling a stream that is already off likewise succeeds without touching it.
    const QuentaErrorCode code = stream->isEnabled() ? stream->disable() : E_ok;
    answerNullOr(request, code, "Failed to disable event stream");
}

void QuentaInstanceEvent::impl_eventStream_getCounter(QuentaReceivedRequest& request)
{
    serveStream(request, &QuentaInstanceEvent::getCounter, &QuentaInstanceEvent::impl_eventStream_getCounter_proxy);
}

void QuentaInstanceEvent::getCounter(QuentaReceivedRequest& request, EventStream* stream)
{
    if (!stream->isCounter()) {
        answerError(request, E_not_a_counter, "Not a counter");
        return;
    }
    request.startOkResponse().persist(stream->getCounterValue());
    answer(request);
}

void QuentaInstanceEvent::impl_eventStream_setTraceRanges(QuentaReceivedRequest& request)
{
    serveStream(request, &QuentaInstanceEvent::setTraceRanges,
                &QuentaInstanceEvent::impl_eventStream_setTraceRanges_proxy);
}

void QuentaInstanceEvent::setTraceRanges(QuentaReceivedRequest& request, EventStream* stream)
{
    std::vector<uint64_t> ranges;
    std::string aspect;
    request.getArg("ranges", ranges);
    request.getArg("aspect", aspect);
    // The ranges come as a flat list in groups of three numbers. A list of 7 is refused before the
    // stream sees it, while an empty list passes this check and goes on to setRanges.
    const QuentaErrorCode code =
        ranges.size() % 3 ? E_not_supported_for_event_source : stream->setRanges(aspect, ranges);
    answerNullOr(request, code, "Failed to set ranges for the given aspect");
}

void QuentaInstanceEvent::impl_eventStream_getState(QuentaReceivedRequest& request)
{
    serveStream(request, &QuentaInstanceEvent::getState, &QuentaInstanceEvent::impl_eventStream_getState_proxy);
}

void QuentaInstanceEvent::getState(QuentaReceivedRequest& request, EventStream* stream)
{
    QuentaValueMap state;
    // The state is collected in a local map first, so the OK response is started only once the
    // stream has succeeded.
    const QuentaErrorCode code = stream->getState(state);
    if (code != E_ok) {
        answerError(request, code, "Failed to get the current state");
        return;
    }
    PersistPSH<QuentaU64JsonWriter, QuentaValueMap>::persist(request.startOkResponse(), state);
    answer(request);
}

void QuentaInstanceEvent::impl_eventStream_flush(QuentaReceivedRequest& request)
{
    serveStream(request, &QuentaInstanceEvent::flushStream, &QuentaInstanceEvent::impl_eventStream_flush_proxy);
}

void QuentaInstanceEvent::flushStream(QuentaReceivedRequest& request, EventStream* stream)
{
    // The stream gets the id of the flush request along with the call.
    const QuentaErrorCode code = stream->flush(request.getRequestId());
    answerNullOr(request, code, "Failed to flush event stream");
}

void QuentaInstanceEvent::impl_eventStream_setOptions(QuentaReceivedRequest& request)
{
    serveStream(request, &QuentaInstanceEvent::setStreamOptions,
                &QuentaInstanceEvent::impl_eventStream_setOptions_proxy);
}

void QuentaInstanceEvent::setStreamOptions(QuentaReceivedRequest& request, EventStream* stream)
{
    QuentaValueMap options;
    request.getArg("options", options);
    std::string message = "Error setting options";
    // The text set above is what the client sees unless the stream replaces it. The false flag
    // tells this call apart from the one in impl_eventStream_create, which passes true.
    const QuentaErrorCode code = stream->setOptions(options, false, message);
    answerNullOr(request, code, message);
}

void QuentaInstanceEvent::impl_eventStream_action(QuentaReceivedRequest& request)
{
    serveStream(request, &QuentaInstanceEvent::streamAction, &QuentaInstanceEvent::impl_eventStream_action_proxy);
}

void QuentaInstanceEvent::streamAction(QuentaReceivedRequest& request, EventStream* stream)
{
    BreakpointAction action;
    request.getArg("action", action);
    const QuentaErrorCode code = stream->action(action);
    answerNullOr(request, code, "Error executing action");
}

// ---------------------------------------------------------------------------------------
// Instances that leave

void QuentaInstanceEvent::register_ec_QUENTA_INSTANCE_REGISTRY_CHANGED()
{
    // Set before anything else, so the subscription is attempted at most once.
    registryChangedSubscribed_ = true;
    if (!attachedInstance_)
        return;
    attachedInstance_->subscribeFacetToRegistryChanges(this, &QuentaInstanceEvent::ec_QUENTA_INSTANCE_REGISTRY_CHANGED,
                                                       logger_, "destroy event streams");
}

// Releases what belonged to an instance that left the registry. Changes other than "removed", and
// events lacking either field, are ignored with E_ok.
QuentaErrorCode QuentaInstanceEvent::ec_QUENTA_INSTANCE_REGISTRY_CHANGED(uint64_t, const QuentaValueMap& fields,
                                                                         uint64_t, uint64_t, bool, std::string&)
{
    const auto event = fields.find("EVENT");
    const auto instId = fields.find("INST_ID");
    if (event == fields.end() || instId == fields.end() || event->second.getAsString() != "removed")
        return E_ok;
    const uint64_t removed = instId->second.getAsU64(0);
    // This callback does not come through serveLocked, so it takes the lock itself when there is
    // one. The lock object is declared outside the `if` to hold until the function returns.
    std::unique_lock<std::recursive_mutex> lock;
    if (lock_)
        lock = std::unique_lock<std::recursive_mutex>(*lock_);
    // Releasing empties slots but does not resize the table, so walking it by index stays valid.
    // The freed ids can be used again.
    for (uint64_t esId = 0; esId < eventStreams_.size(); ++esId)
        if (eventStreams_[esId] && eventStreams_[esId]->getEcInstId() == removed)
            releaseStream(esId, true);
    for (uint64_t evBufId = 0; evBufId < eventBuffers_.size(); ++evBufId)
        if (eventBuffers_[evBufId] && eventBuffers_[evBufId]->getEbcInstId() == removed)
            eventBufferDestroy(evBufId);
    return E_ok;
}

// ---------------------------------------------------------------------------------------

void QuentaInstanceEvent::answer(QuentaReceivedRequest& request)
{
    // Every response of the shown handlers leaves through here, including errors; an unattached
    // facet has no interface to pass.
    sendQuentaResponse(attachedInstance_ ? attachedInstance_->getSendingInterface() : nullptr, request);
}

void QuentaInstanceEvent::answerError(QuentaReceivedRequest& request, QuentaErrorCode code,
                                      const std::string& message)
{
    request.generateErrorResponse(code, message, "");
    answer(request);
}

// Ends the handlers that have no result value: null on success, otherwise the code with the given
// message. It sends the response, so it must be the last step of a handler.
void QuentaInstanceEvent::answerNullOr(QuentaReceivedRequest& request, QuentaErrorCode code,
                                       const std::string& failureMessage)
{
    if (code != E_ok) {
        answerError(request, code, failureMessage);
        return;
    }
    request.generateOkNullResponse();
    answer(request);
}

}  // namespace r0main
}  // namespace quenta
