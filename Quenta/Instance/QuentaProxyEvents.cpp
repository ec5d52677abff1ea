// Proxy event sources: sources of this instance that another instance implements. Calls
// on their streams go to the target, which sends the events itself.

#include "Quenta/Instance/QuentaInstanceEvent.h"

#include <algorithm>

#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

uint64_t proxyCallerOf(const QuentaReceivedRequest& request)
{
    return request.isNotification() ? 0 : request.getRequestId() >> 32;
}

// Appends the copy of the encoded value at the reader's position.
void copyValue(QuentaU64JsonReader& value, QuentaU64JsonWriter& writer)
{
    writer.persistU64JsonValue(value.getPosition());
}

}  // namespace

void QuentaInstanceEvent::impl_event_registerProxyEventSource(QuentaReceivedRequest& request)
{
    std::string name;
    request.getArg("name", name);
    uint64_t targetInstId = proxyCallerOf(request);
    request.getOptionalArg("targetInstId", targetInstId);
    const uint64_t ownId = attachedInstance_->getInstId();
    if (hasEventSource(name)) {
        answerError(request, E_event_source_already_registered,
                    "Event already registered with instance Id = " + std::to_string(ownId));
        return;
    }
    QuentaRequest lookup;
    lookup.initRequest(std::string("event_getEventSource"), targetInstId);
    lookup.getOpenRequest()->member("name", name);
    attachedInstance_->getThrowingAdapter().call(lookup);
    EventSourceInfo target;
    PersistPSH<QuentaU64JsonReader, EventSourceInfo>::persist(lookup.getResult(), target);
    EventSourceInfoAndDelegate& source = addEventSource(name, false);
    source.description = target.description;
    source.format = target.format;
    source.fields = target.fields;
    source.counter = target.counter;
    source.hasSideEffects = target.hasSideEffects;
    source.options = target.options;
    source.isProxySource = true;
    source.proxyEventInfo.targetInstId = targetInstId;
    source.proxyEventInfo.targetEvSrcId = target.evSrcId;
    request.generateOkNullResponse();
    answer(request);
}

void QuentaInstanceEvent::impl_event_unregisterProxyEventSource(QuentaReceivedRequest& request)
{
    std::string name;
    request.getArg("name", name);
    const uint64_t ownId = attachedInstance_->getInstId();
    const auto found = eventSourceIdsByName_.find(name);
    if (found == eventSourceIdsByName_.end()) {
        answerError(request, E_unknown_event_source, "Event is unknown to instance ID = " + std::to_string(ownId));
        return;
    }
    EventSourceInfoAndDelegate& source = eventSources_[found->second];
    if (!source.isProxySource) {
        answerError(request, E_unknown_event_source,
                    "Event is not registered with instance ID = " + std::to_string(ownId));
        return;
    }
    const std::vector<uint64_t> esIds = source.proxyEventInfo.esIds;
    QuentaErrorCode failedCode = E_ok;
    std::string failedMessage;
    for (uint64_t esId : esIds) {
        try {
            QuentaRequest destroy;
            destroy.initRequest(std::string("eventStream_destroy"), ownId);
            destroy.getOpenRequest()->member("esId", esId);
            attachedInstance_->getThrowingAdapter().call(destroy);
        } catch (const QuentaErrorException& failure) {
            failedCode = failure.getErrorCode();
            failedMessage = failure.getMessage();
        }
    }
    deleteEventSource(name);
    answerNullOr(request, failedCode, failedMessage);
}

void QuentaInstanceEvent::impl_eventStream_create_proxy(QuentaReceivedRequest& request)
{
    uint64_t evSrcId = 0, ecInstId = 0;
    request.getArg("evSrcId", evSrcId);
    if (evSrcId >= eventSources_.size() || !eventSources_[evSrcId].isValid) {
        answerError(request, E_unknown_event_source_id, "Unknown event source id");
        return;
    }
    EventSourceInfoAndDelegate& source = eventSources_[evSrcId];
    if (!source.isProxySource) {
        answerError(request, E_unknown_event_source_id, "Not a proxy event");
        return;
    }
    request.getArg("ecInstId", ecInstId);
    std::vector<std::string> fields;
    const bool hasFields = request.getOptionalArg("fields", fields);
    std::string ecFunc;
    bool syncEc = false, counter = false, disable = false;
    uint64_t startVal = 0, minEsId = 0;
    EventCounterMode counterMode;
    QuentaValueMap options;
    request.getOptionalArg("ecFunc", ecFunc);
    request.getOptionalArg("syncEc", syncEc);
    request.getOptionalArg("counter", counter);
    request.getOptionalArg("disable", disable);
    request.getOptionalArg("startVal", startVal);
    const bool hasCounterMode = request.getOptionalArg("counterMode", counterMode);
    const bool hasOptions = request.getOptionalArg("options", options);
    request.getOptionalArg("minEsId", minEsId);
    uint64_t min = std::max<uint64_t>(minEsId, eventStreams_.size());
    const ProxyEventInfo& proxy = source.proxyEventInfo;
    QuentaCppAdapter& adapter = attachedInstance_->getThrowingAdapter();
    const auto createOnTarget = [&](uint64_t least) {
        QuentaRequest create;
        create.initRequest(std::string("eventStream_create"), proxy.targetInstId);
        QuentaU64JsonWriter::Request& arguments = *create.getOpenRequest();
        arguments.member("evSrcId", proxy.targetEvSrcId);
        arguments.member("ecInstId", ecInstId);
        if (hasFields)
            arguments.member("fields", fields);
        if (!ecFunc.empty())
            arguments.member("ecFunc", ecFunc);
        if (counter)
            arguments.member("counter", true);
        if (startVal)
            arguments.member("startVal", startVal);
        if (hasCounterMode)
            arguments.member("counterMode", counterMode);
        if (disable)
            arguments.member("disable", true);
        if (syncEc)
            arguments.member("syncEc", true);
        if (hasOptions)
            arguments.member("options", options);
        if (least)
            arguments.member("minEsId", least);
        arguments.member("isProxy", true);
        adapter.call(create);
        uint64_t created = 0;
        create.getResult().persist(created);
        return created;
    };
    const auto destroyOnTarget = [&](uint64_t created) {
        QuentaRequest destroy;
        destroy.initRequest(std::string("eventStream_destroy"), proxy.targetInstId);
        destroy.getOpenRequest()->member("esId", created);
        attachedInstance_->getNonThrowingAdapter().call(destroy);
    };
    uint64_t esId = createOnTarget(min);
    // The target's first stream subscribes to registry changes, which may make a stream
    // here meanwhile: an id taken since then is given back and asked for again above.
    while (esId >= min && esId < eventStreams_.size() && eventStreams_[esId]) {
        destroyOnTarget(esId);
        min = eventStreams_.size();
        esId = createOnTarget(min);
    }
    if (esId < min) {
        answerError(request, E_internal_error, "Error: Target event stream Id is less than the minimum requested");
        destroyOnTarget(esId);
        return;
    }
    source.proxyEventInfo.esIds.push_back(esId);
    QuentaEventStream* stream = new QuentaEventStream(nullptr);
    stream->setIsProxy(true);
    stream->setProperties(attachedInstance_, &source, ecInstId, ecFunc, esId, syncEc);
    if (eventStreams_.size() <= esId) {
        for (uint64_t skipped = eventStreams_.size(); skipped < esId; ++skipped)
            freeEventStreamIds_.push_back(skipped);
        eventStreams_.resize(esId + 1, nullptr);
    }
    freeEventStreamIds_.remove(esId);
    storeStream(esId, stream);
    request.startOkResponse().persist(esId);
    answer(request);
}

const QuentaInstanceEvent::ProxyEventInfo& QuentaInstanceEvent::getProxyEventInfo(EventStream* stream)
{
    if (!stream || !stream->getIsProxy())
        throw QuentaInternalError("Internal Error: Not a proxy event source. Call IsProxyForOtherInstance() function "
                                  "before calling this.");
    const std::string& name = stream->getSourceInfo()->name;
    const auto found = eventSourceIdsByName_.find(name);
    if (found == eventSourceIdsByName_.end())
        throw QuentaInternalError("Internal Error: Event stream has unknown event source name in this Quenta "
                                  "instance. Quenta instance = " +
                                  logger_.getName() + " Event name = " + name);
    return eventSources_[found->second].proxyEventInfo;
}

void QuentaInstanceEvent::forwardToTarget(QuentaReceivedRequest& request, EventStream* stream, const char* method,
                                          const std::function<void(QuentaU64JsonWriter::Request&)>& arguments,
                                          bool copyResult)
{
    const uint64_t target = getTargetInstId(stream);
    QuentaRequest call;
    call.initRequest(std::string(method), target);
    call.getOpenRequest()->member("esId", stream->getEsId());
    if (arguments)
        arguments(*call.getOpenRequest());
    attachedInstance_->getThrowingAdapter().call(call);
    if (copyResult)
        copyValue(call.getResult(), request.startOkResponse());
    else
        request.generateOkNullResponse();
    answer(request);
}

void QuentaInstanceEvent::impl_eventStream_enable_proxy(QuentaReceivedRequest& request, EventStream* stream)
{
    forwardToTarget(request, stream, "eventStream_enable", nullptr, false);
}

void QuentaInstanceEvent::impl_eventStream_disable_proxy(QuentaReceivedRequest& request, EventStream* stream)
{
    forwardToTarget(request, stream, "eventStream_disable", nullptr, false);
}

void QuentaInstanceEvent::impl_eventStream_getCounter_proxy(QuentaReceivedRequest& request, EventStream* stream)
{
    forwardToTarget(request, stream, "eventStream_getCounter", nullptr, true);
}

void QuentaInstanceEvent::impl_eventStream_setTraceRanges_proxy(QuentaReceivedRequest& request, EventStream* stream)
{
    std::vector<uint64_t> ranges;
    std::string aspect;
    request.getArg("ranges", ranges);
    request.getArg("aspect", aspect);
    forwardToTarget(
        request, stream, "eventStream_setTraceRanges",
        [&](QuentaU64JsonWriter::Request& arguments) {
            arguments.member("ranges", ranges);
            arguments.member("aspect", aspect);
        },
        false);
}

void QuentaInstanceEvent::impl_eventStream_getState_proxy(QuentaReceivedRequest& request, EventStream* stream)
{
    forwardToTarget(request, stream, "eventStream_getState", nullptr, true);
}

void QuentaInstanceEvent::impl_eventStream_flush_proxy(QuentaReceivedRequest& request, EventStream* stream)
{
    forwardToTarget(request, stream, "eventStream_flush", nullptr, false);
}

void QuentaInstanceEvent::impl_eventStream_setOptions_proxy(QuentaReceivedRequest& request, EventStream* stream)
{
    QuentaValueMap options;
    request.getArg("options", options);
    forwardToTarget(
        request, stream, "eventStream_setOptions",
        [&](QuentaU64JsonWriter::Request& arguments) { arguments.member("options", options); }, false);
}

void QuentaInstanceEvent::impl_eventStream_action_proxy(QuentaReceivedRequest& request, EventStream* stream)
{
    BreakpointAction action;
    request.getArg("action", action);
    forwardToTarget(
        request, stream, "eventStream_action",
        [&](QuentaU64JsonWriter::Request& arguments) { arguments.member("action", action); }, false);
}

QuentaErrorCode QuentaInstanceEvent::impl_eventStream_destroy_target(QuentaReceivedRequest& request,
                                                                     EventStream* stream)
{
    if (!stream || !stream->getIsProxy())
        return E_ok;
    try {
        ProxyEventInfo& proxy = const_cast<ProxyEventInfo&>(getProxyEventInfo(stream));
        QuentaRequest destroy;
        destroy.initRequest(std::string("eventStream_destroy"), proxy.targetInstId);
        destroy.getOpenRequest()->member("esId", stream->getEsId());
        attachedInstance_->getThrowingAdapter().call(destroy);
        const auto found = std::find(proxy.esIds.begin(), proxy.esIds.end(), stream->getEsId());
        if (found != proxy.esIds.end())
            proxy.esIds.erase(found);
    } catch (const QuentaErrorException& failure) {
        answerError(request, failure.getErrorCode(), failure.getMessage());
        return failure.getErrorCode();
    }
    return E_ok;
}

}  // namespace r0main
}  // namespace quenta
