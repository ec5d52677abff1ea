// Event buffers: the buffer itself and the facet's buffer functions.

#include "Quenta/Instance/QuentaEventBuffer.h"

#include <algorithm>
#include <cstring>

#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

constexpr uint64_t DefaultBufferBytes = 0x100000;

// A string of at most six bytes: one word.
uint64_t shortStringWord(const char* text)
{
    QuentaU64JsonWriter writer;
    writer.persist(text);
    return writer[0];
}

const uint64_t sendReasonWord = shortStringWord("send");
const uint64_t flushReasonWord = shortStringWord("flush");

// The encoded value of a request argument as it is, or null when absent or cut short.
struct EncodedArgument
{
    const uint64_t* words = nullptr;
};

uint64_t callerInstanceOf(const QuentaReceivedRequest& request)
{
    return request.isNotification() ? 0 : request.getRequestId() >> 32;
}

}  // namespace

template <>
struct PersistPSH<QuentaU64JsonReader, EncodedArgument>
{
    static void persist(QuentaU64JsonReader& reader, EncodedArgument& out)
    {
        const uint64_t* value = reader.getPosition();
        out.words = reader.getRemaining() && QuentaU64JsonReader::getSizeOfValue(value) <= reader.getRemaining()
                        ? value
                        : nullptr;
        if (out.words)
            reader.skip();
    }
};

QuentaInstanceEvent::EventBuffer::EventBuffer(const std::string& mode, uint64_t bufferSize,
                                              const std::string& ebcFunc, uint64_t ebcInstId, bool syncEbc,
                                              uint64_t evBufId, QuentaInstanceEvent& owner)
    : mode_(mode), bufferSize_(bufferSize), ebcFunc_(ebcFunc), ebcInstId_(ebcInstId), syncEbc_(syncEbc),
      evBufId_(evBufId), owner_(owner)
{
    {
        QuentaU64JsonWriter words;
        QuentaU64JsonWriter::Response response(&words, 0);
        words.truncate(4);
        {
            QuentaU64JsonWriter::Object result(&words);
            result.key("events");
            response_.lengths = {0, result.getHeaderIndex(), words.size()};
            response_.count = words.size() + 1;
            words.appendWord(u64json::c_array | 2);
            words.appendWord(0);
        }
        response.makeConsistent();
        response.detach();
        response_.words.assign(words.getStart(), words.getEnd());
    }
    {
        QuentaU64JsonWriter words;
        QuentaU64JsonWriter::Request request(&words, ebcFunc, ebcInstId);
        request.setNotification(!syncEbc);
        QuentaInstance* instance = owner.getAttachedInstance();
        request.member("sInstId", instance ? instance->getInstId() : uint64_t(0));
        request.member("evBufId", evBufId);
        request.key("reason");
        request_.reason = words.size();
        words.persist(std::string());
        request.key("events");
        request_.lengths = {0, request.getHeaderIndex(), words.size()};
        request_.count = words.size() + 1;
        words.appendWord(u64json::c_array | 2);
        words.appendWord(0);
        request.makeConsistent();
        request_.words.assign(words.getStart(), words.getEnd());
    }
    headroom_ = std::max(response_.words.size(), request_.words.size());
    std::fill_n(storage_.append(headroom_), headroom_, 0);
}

void QuentaInstanceEvent::EventBuffer::addEventData(uint64_t esInfoId, uint64_t time, const uint64_t* fields)
{
    if (mode_ == "drop" && getUsedSize() >= bufferSize_)
        return;
    {
        QuentaU64JsonWriter::Object event(&storage_);
        if (fields) {
            event.key("fields");
            storage_.persistU64JsonValue(fields);
        }
        event.member("time", time);
        event.member("esInfoId", esInfoId);
    }
    ++eventCount_;
    if (mode_ == "overwrite" && getUsedSize() >= 2 * bufferSize_)
        dropOldEvents(bufferSize_);
    if (mode_ == "send" && getUsedSize() >= bufferSize_)
        owner_.eventBufferSend(this, false);
}

void QuentaInstanceEvent::EventBuffer::dropOldEvents(uint64_t words)
{
    if (getUsedSize() <= words)
        return;
    const size_t end = storage_.size();
    size_t kept = headroom_;
    uint64_t dropped = 0;
    while (kept < end) {
        const uint64_t length = QuentaU64JsonReader::getSizeOfValue(storage_.getStart() + kept);
        if (length == 0 || length > end - kept)
            throw QuentaErrorU64JsonEncodingError("Out of data.");
        if (end - kept - length <= words)
            break;
        kept += length;
        ++dropped;
    }
    uint64_t* start = const_cast<uint64_t*>(storage_.getStart());
    std::memmove(start + headroom_, start + kept, (end - kept) * sizeof(uint64_t));
    storage_.truncate(headroom_ + (end - kept));
    eventCount_ -= dropped;
}

void QuentaInstanceEvent::EventBuffer::clear()
{
    storage_.truncate(headroom_);
    eventCount_ = 0;
}

size_t QuentaInstanceEvent::EventBuffer::place(const Template& form)
{
    const size_t start = headroom_ - form.words.size();
    std::copy(form.words.begin(), form.words.end(), const_cast<uint64_t*>(storage_.getStart()) + start);
    for (size_t length : form.lengths)
        storage_[start + length] += getUsedSize();
    storage_[start + form.count] = eventCount_;
    return start;
}

const uint64_t* QuentaInstanceEvent::EventBuffer::getRequest(bool flush)
{
    const size_t start = place(request_);
    storage_[start + 2] = ebcInstId_;
    storage_[start + request_.reason] = flush ? flushReasonWord : sendReasonWord;
    return storage_.getStart() + start;
}

const uint64_t* QuentaInstanceEvent::EventBuffer::getResponse(uint64_t requestId)
{
    const size_t start = place(response_);
    storage_[start + 1] = requestId;
    storage_[start + 2] = requestId >> 32;
    return storage_.getStart() + start;
}

void QuentaInstanceEvent::EventBuffer::send(bool flush)
{
    if (sending_) {
        flushWhenSent_ = flushWhenSent_ || flush;
        return;
    }
    const uint64_t* message = getRequest(flush);
    // The content goes out from its own store; new events meanwhile start a fresh one.
    std::swap(storage_, sent_);
    storage_.clear();
    std::fill_n(storage_.append(headroom_), headroom_, 0);
    eventCount_ = 0;
    sending_ = true;
    QuentaInstance* instance = owner_.getAttachedInstance();
    if (!syncEbc_) {
        if (instance && instance->getSendingInterface())
            instance->getSendingInterface()->quentaHandleMessage(message);
    } else if (instance) {
        QuentaRequest request;
        const uint64_t length = message[0] & u64json::c_msg_max;
        std::copy(message, message + length, request.getWriter().append(length));
        try {
            instance->getRequestManager().callAndPerhapsWaitForResponse(request, false);
        } catch (const QuentaErrorException&) {
            // The answer to a buffer callback has no outcome.
        }
    }
    sending_ = false;
    sent_.clear();
    afterSend();
}

void QuentaInstanceEvent::EventBuffer::afterSend()
{
    if (destroyWhenSent_) {
        owner_.eventBufferDestroy(evBufId_);
        return;
    }
    if (flushWhenSent_) {
        flushWhenSent_ = false;
        if (mode_ == "overwrite")
            dropOldEvents(bufferSize_);
        send(true);
        return;
    }
    if (mode_ == "send" && eventCount_ && getUsedSize() >= bufferSize_)
        send(false);
}

bool QuentaInstanceEvent::EventBuffer::destroyNow()
{
    if (sending_)
        destroyWhenSent_ = true;
    return !sending_;
}

// ---------------------------------------------------------------------------------------
// The facet's buffer functions

QuentaInstanceEvent::EventBuffer* QuentaInstanceEvent::getEventBuffer(uint64_t evBufId) const
{
    return evBufId < eventBuffers_.size() ? eventBuffers_[evBufId].get() : nullptr;
}

const QuentaInstanceEvent::EventBufferStreamInfo* QuentaInstanceEvent::getEventBufferStreamInfo(uint64_t sInstId,
                                                                                                uint64_t esId) const
{
    if (sInstId >= bufferStreamTable_.size() || esId >= bufferStreamTable_[sInstId].size())
        return nullptr;
    const EventBufferStreamInfo& info = bufferStreamTable_[sInstId][esId];
    return info.buffer ? &info : nullptr;
}

void QuentaInstanceEvent::eventBufferSend(EventBuffer* buffer, bool flush)
{
    buffer->send(flush);
}

void QuentaInstanceEvent::eventBufferClear(uint64_t evBufId)
{
    if (EventBuffer* buffer = getEventBuffer(evBufId))
        buffer->clear();
}

const uint64_t* QuentaInstanceEvent::eventBufferGetSyncStepResponse(uint64_t evBufId, uint64_t requestId)
{
    EventBuffer* buffer = getEventBuffer(evBufId);
    return buffer ? buffer->getResponse(requestId) : nullptr;
}

void QuentaInstanceEvent::eventBufferDestroy(uint64_t evBufId)
{
    EventBuffer* buffer = getEventBuffer(evBufId);
    if (!buffer || !buffer->destroyNow())
        return;
    QuentaInstance* instance = attachedInstance_;
    for (const EventStreamOriginInfo& origin : buffer->streams()) {
        if (origin.sInstId < bufferStreamTable_.size() && origin.esId < bufferStreamTable_[origin.sInstId].size())
            bufferStreamTable_[origin.sInstId][origin.esId] = EventBufferStreamInfo();
        try {
            QuentaRequest request;
            request.initRequest(std::string("eventStream_destroy"), origin.sInstId);
            request.getOpenRequest()->member("esId", origin.esId);
            instance->getThrowingAdapter().call(request);
        } catch (const QuentaErrorException& failure) {
            logger_.error("%s\n", failure.getMessage().c_str());
        }
    }
    eventBuffers_[evBufId].reset();
    freeEvBufIds_.push_back(evBufId);
}

void QuentaInstanceEvent::impl_eventBuffer_create(QuentaReceivedRequest& request)
{
    std::vector<EventStreamInfo> infos;
    request.getArg("eventStreamInfos", infos);
    std::string mode = "send";
    request.getOptionalArg("mode", mode);
    if (mode != "overwrite" && mode != "send" && mode != "drop") {
        answerError(request, E_unsupported_mode, "Unknown event buffer mode");
        return;
    }
    uint64_t bytes = DefaultBufferBytes;
    std::string ebcFunc = "ebc_default";
    uint64_t ebcInstId = callerInstanceOf(request);
    bool syncEbc = false;
    request.getOptionalArg("bufferSize", bytes);
    request.getOptionalArg("ebcFunc", ebcFunc);
    request.getOptionalArg("ebcInstId", ebcInstId);
    request.getOptionalArg("syncEbc", syncEbc);
    // A buffer goes when its callback instance leaves.
    if (!registryChangedSubscribed_)
        register_ec_QUENTA_INSTANCE_REGISTRY_CHANGED();
    uint64_t evBufId = eventBuffers_.size();
    if (!freeEvBufIds_.empty()) {
        evBufId = freeEvBufIds_.back();
        freeEvBufIds_.pop_back();
    } else {
        eventBuffers_.emplace_back();
    }
    // Rounded up to whole words without overflowing near 2^64.
    const uint64_t words = bytes / 8 + (bytes % 8 != 0);
    eventBuffers_[evBufId].reset(new EventBuffer(mode, words, ebcFunc, ebcInstId, syncEbc, evBufId, *this));
    try {
        createBufferStreams(request, evBufId, infos);
    } catch (const QuentaErrorException& failure) {
        eventBufferDestroy(evBufId);
        answerError(request, failure.getErrorCode(), failure.getMessage());
        return;
    }
    QuentaU64JsonWriter& result = request.startOkResponse();
    {
        QuentaU64JsonWriter::Object info(&result);
        info.member("evBufId", evBufId);
        info.member("eventStreamInfos", infos);
    }
    answer(request);
}

void QuentaInstanceEvent::createBufferStreams(QuentaReceivedRequest&, uint64_t evBufId,
                                              std::vector<EventStreamInfo>& infos)
{
    EventBuffer& buffer = *eventBuffers_[evBufId];
    QuentaCppAdapter& adapter = attachedInstance_->getThrowingAdapter();
    for (EventStreamInfo& info : infos) {
        if (info.evSrcId == QUENTA_UINT64_MAX) {
            if (info.evSrcName.empty())
                throw QuentaErrorExceptionCString(E_unknown_event_source_id, "Need either event source id or name");
            QuentaRequest lookup;
            lookup.initRequest(std::string("event_getEventSource"), info.sInstId);
            lookup.getOpenRequest()->member("name", info.evSrcName);
            adapter.call(lookup);
            lookup.getResult().openObject().member("evSrcId", info.evSrcId);
        }
        QuentaRequest create;
        create.initRequest(std::string("eventStream_create"), info.sInstId);
        QuentaU64JsonWriter::Request& arguments = *create.getOpenRequest();
        arguments.member("evSrcId", info.evSrcId);
        arguments.member("ecInstId", attachedInstance_->getInstId());
        if (info.hasFields)
            arguments.member("fields", info.fields);
        arguments.member("ecFunc", std::string("ec_eventBuffer"));
        arguments.member("options", info.options);
        adapter.call(create);
        create.getResult().persist(info.esId);
        buffer.streams().push_back({info.esId, info.sInstId});
        if (bufferStreamTable_.size() <= info.sInstId)
            bufferStreamTable_.resize(info.sInstId + 1);
        std::vector<EventBufferStreamInfo>& ofInstance = bufferStreamTable_[info.sInstId];
        if (ofInstance.size() <= info.esId)
            ofInstance.resize(info.esId + 1);
        ofInstance[info.esId] = {&buffer, buffer.streams().size() - 1};
    }
}

void QuentaInstanceEvent::impl_eventBuffer_flush(QuentaReceivedRequest& request)
{
    uint64_t evBufId = 0;
    request.getArg("evBufId", evBufId);
    EventBuffer* buffer = getEventBuffer(evBufId);
    if (!buffer) {
        answerError(request, E_unknown_event_buffer_id, "Unknown event buffer id (in eventBuffer_flush())");
        return;
    }
    if (buffer->getMode() == "overwrite")
        buffer->dropOldEvents(buffer->getBufferSize());
    eventBufferSend(buffer, true);
    request.generateOkNullResponse();
    answer(request);
}

void QuentaInstanceEvent::impl_eventBuffer_destroy(QuentaReceivedRequest& request)
{
    uint64_t evBufId = 0;
    request.getArg("evBufId", evBufId);
    if (!getEventBuffer(evBufId)) {
        answerError(request, E_unknown_event_buffer_id, "Unknown event buffer id (in eventBuffer_destroy())");
        return;
    }
    eventBufferDestroy(evBufId);
    request.generateOkNullResponse();
    answer(request);
}

void QuentaInstanceEvent::impl_ec_eventBuffer(QuentaReceivedRequest& request)
{
    uint64_t sInstId = QUENTA_UINT64_MAX, esId = QUENTA_UINT64_MAX;
    request.getOptionalArg("sInstId", sInstId);
    request.getOptionalArg("esId", esId);
    const EventBufferStreamInfo* info = getEventBufferStreamInfo(sInstId, esId);
    if (info) {
        uint64_t time = QUENTA_UINT64_MAX;
        request.getOptionalArg("time", time);
        EncodedArgument fields;
        request.getOptionalArg("fields", fields);
        info->buffer->addEventData(info->esInfoId, time, fields.words);
    } else {
        logger_.warning("Ignoring stray ec_eventBuffer(sInstId=%lld, esId=%lld) call from unknown source instance or "
                        "unknown event stream.\n",
                        static_cast<long long>(sInstId), static_cast<long long>(esId));
    }
    // The feeding streams send notifications; a caller that sent a request still gets its answer.
    if (!request.isNotification()) {
        request.generateOkNullResponse();
        answer(request);
    }
}

}  // namespace r0main
}  // namespace quenta
