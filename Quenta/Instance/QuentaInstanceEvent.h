#pragma once

// The event facet of an instance: its event sources, the streams clients create on them,
// the event buffers that collect the events of several streams into one message, and
// proxy sources that another instance implements. Requests are served one at a time on
// the instance's request thread; the facet takes no lock, unless it is served from any
// thread, as the global instance's is.

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventSourceInfo.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

// Creates the stream of a new subscription: the stream to fill in, the source, the
// requested field names (all of the source's when the client named none).
using QuentaEventStreamCreateDelegate =
    QuentaDelegate<EventStream*&, const EventSourceInfo&, const std::vector<std::string>&>;

class QuentaInstanceEvent
{
public:
    struct ProxyEventInfo
    {
        uint64_t targetInstId = 0;
        uint64_t targetEvSrcId = 0;
        std::vector<uint64_t> esIds;  // streams created through the proxy, in creation order
    };

    struct EventSourceInfoAndDelegate : EventSourceInfo
    {
        QuentaEventStreamCreateDelegate createEsDelegate;
        bool isValid = true;
        bool isProxySource = false;
        ProxyEventInfo proxyEventInfo;
    };

    struct EventStreamOriginInfo
    {
        uint64_t esId;
        uint64_t sInstId;
    };

    class EventBuffer;

    struct EventBufferStreamInfo
    {
        EventBuffer* buffer = nullptr;
        uint64_t esInfoId = 0;
    };

    explicit QuentaInstanceEvent(QuentaInstance* instance = nullptr);
    QuentaInstanceEvent(const QuentaInstanceEvent&) = delete;
    QuentaInstanceEvent& operator=(const QuentaInstanceEvent&) = delete;
    ~QuentaInstanceEvent();

    void attachTo(QuentaInstance* instance);
    QuentaInstance* getAttachedInstance() const { return attachedInstance_; }
    // Before attachTo: the facet's functions, and what it does when an instance leaves,
    // then run one at a time under a lock of the facet, whichever thread serves them.
    void serveFromAnyThread() { lock_.reset(new std::recursive_mutex); }
    void setDefaultEsCreateDelegate(const QuentaEventStreamCreateDelegate& delegate)
    {
        defaultEsCreateDelegate_ = delegate;
    }

    // A new source under `name`, which from now on names it also when it named another.
    EventSourceInfoAndDelegate& addEventSource(const std::string& name, bool isHidden);
    // A copy of `source`; QuentaInternalError when its name is taken.
    uint64_t addEventSource(const EventSourceInfoAndDelegate& source);
    // The entry stays, invalid; streams on it stay.
    void deleteEventSource(const std::string& name);
    void renameEventSource(const std::string& oldName, const std::string& newName);
    EventSourceInfoAndDelegate& enhanceEventSource(const std::string& name);
    bool hasEventSource(const std::string& name) const { return eventSourceIdsByName_.count(name) != 0; }

    uint64_t findFreeEventStreamId(uint64_t minEsId);
    EventStream* getEventStream(uint64_t esId) const;
    bool isValidEvBufId(uint64_t evBufId) const { return getEventBuffer(evBufId) != nullptr; }

    void register_ec_QUENTA_INSTANCE_REGISTRY_CHANGED();
    QuentaErrorCode ec_QUENTA_INSTANCE_REGISTRY_CHANGED(uint64_t esId, const QuentaValueMap& fields, uint64_t time,
                                                        uint64_t sInstId, bool syncEc, std::string& errorMessage);

    // Event buffers.
    void eventBufferSend(EventBuffer* buffer, bool flush);
    void eventBufferDestroy(uint64_t evBufId);
    void eventBufferClear(uint64_t evBufId);
    EventBuffer* getEventBuffer(uint64_t evBufId) const;
    const EventBufferStreamInfo* getEventBufferStreamInfo(uint64_t sInstId, uint64_t esId) const;
    // The finished response to `requestId` with the buffer's content, inside the buffer
    // (valid until the buffer changes); null for an unknown id.
    const uint64_t* eventBufferGetSyncStepResponse(uint64_t evBufId, uint64_t requestId);

    // Proxy sources.
    const ProxyEventInfo& getProxyEventInfo(EventStream* stream);
    uint64_t getTargetInstId(EventStream* stream) { return getProxyEventInfo(stream).targetInstId; }

    // The functions of the facet.
    void impl_event_getEventSources(QuentaReceivedRequest& request);
    void impl_event_getEventSource(QuentaReceivedRequest& request);
    void impl_event_registerProxyEventSource(QuentaReceivedRequest& request);
    void impl_event_unregisterProxyEventSource(QuentaReceivedRequest& request);
    void impl_eventStream_create(QuentaReceivedRequest& request);
    void impl_eventStream_destroy(QuentaReceivedRequest& request);
    void impl_eventStream_enable(QuentaReceivedRequest& request);
    void impl_eventStream_disable(QuentaReceivedRequest& request);
    void impl_eventStream_getCounter(QuentaReceivedRequest& request);
    void impl_eventStream_setTraceRanges(QuentaReceivedRequest& request);
    void impl_eventStream_getState(QuentaReceivedRequest& request);
    void impl_eventStream_flush(QuentaReceivedRequest& request);
    void impl_eventStream_setOptions(QuentaReceivedRequest& request);
    void impl_eventStream_action(QuentaReceivedRequest& request);
    void impl_eventBuffer_create(QuentaReceivedRequest& request);
    void impl_eventBuffer_flush(QuentaReceivedRequest& request);
    void impl_eventBuffer_destroy(QuentaReceivedRequest& request);
    void impl_ec_eventBuffer(QuentaReceivedRequest& request);

    void impl_eventStream_create_proxy(QuentaReceivedRequest& request);
    void impl_eventStream_enable_proxy(QuentaReceivedRequest& request, EventStream* stream);
    void impl_eventStream_disable_proxy(QuentaReceivedRequest& request, EventStream* stream);
    void impl_eventStream_getCounter_proxy(QuentaReceivedRequest& request, EventStream* stream);
    void impl_eventStream_setTraceRanges_proxy(QuentaReceivedRequest& request, EventStream* stream);
    void impl_eventStream_getState_proxy(QuentaReceivedRequest& request, EventStream* stream);
    void impl_eventStream_flush_proxy(QuentaReceivedRequest& request, EventStream* stream);
    void impl_eventStream_setOptions_proxy(QuentaReceivedRequest& request, EventStream* stream);
    void impl_eventStream_action_proxy(QuentaReceivedRequest& request, EventStream* stream);
    QuentaErrorCode impl_eventStream_destroy_target(QuentaReceivedRequest& request, EventStream* stream);

private:
    using StreamHandler = void (QuentaInstanceEvent::*)(QuentaReceivedRequest&, EventStream*);

    void answer(QuentaReceivedRequest& request);
    void answerError(QuentaReceivedRequest& request, QuentaErrorCode code, const std::string& message);
    // Null on E_ok, else the error with `failureMessage`.
    void answerNullOr(QuentaReceivedRequest& request, QuentaErrorCode code, const std::string& failureMessage);
    // The stream named by the request's "esId", answering the request when there is none.
    EventStream* requestedStream(QuentaReceivedRequest& request);
    // The stream's local handling, or the proxy path for a proxy stream.
    void serveStream(QuentaReceivedRequest& request, StreamHandler local, StreamHandler proxy);
    void enableStream(QuentaReceivedRequest& request, EventStream* stream);
    void disableStream(QuentaReceivedRequest& request, EventStream* stream);
    void getCounter(QuentaReceivedRequest& request, EventStream* stream);
    void setTraceRanges(QuentaReceivedRequest& request, EventStream* stream);
    void getState(QuentaReceivedRequest& request, EventStream* stream);
    void flushStream(QuentaReceivedRequest& request, EventStream* stream);
    void setStreamOptions(QuentaReceivedRequest& request, EventStream* stream);
    void streamAction(QuentaReceivedRequest& request, EventStream* stream);
    // Sends `method` for the proxy stream to its target; the target's answer is the
    // request's, its result copied when `copyResult`.
    void forwardToTarget(QuentaReceivedRequest& request, EventStream* stream, const char* method,
                         const std::function<void(QuentaU64JsonWriter::Request&)>& arguments, bool copyResult);
    void releaseStream(uint64_t esId, bool freeId);
    // The function of the request's method from the facet's table, under the facet's lock.
    void serveLocked(QuentaReceivedRequest& request);
    void storeStream(uint64_t esId, EventStream* stream);
    void destroyBuffer(uint64_t evBufId);
    // The stream ids of a new buffer's streams, created on their instances.
    void createBufferStreams(QuentaReceivedRequest& request, uint64_t evBufId, std::vector<EventStreamInfo>& infos);

    QuentaInstance* attachedInstance_ = nullptr;
    std::deque<EventSourceInfoAndDelegate> eventSources_;  // entries never move
    std::map<std::string, uint64_t> eventSourceIdsByName_;
    std::vector<EventStream*> eventStreams_;  // owned; null marks a free id
    std::list<uint64_t> freeEventStreamIds_;
    QuentaEventStreamCreateDelegate defaultEsCreateDelegate_;
    QuentaLogger logger_;
    bool registryChangedSubscribed_ = false;
    std::vector<std::unique_ptr<EventBuffer>> eventBuffers_;
    std::vector<uint64_t> freeEvBufIds_;
    std::vector<std::vector<EventBufferStreamInfo>> bufferStreamTable_;
    std::unique_ptr<std::recursive_mutex> lock_;  // only when served from any thread
};

}  // namespace r0main
}  // namespace quenta
