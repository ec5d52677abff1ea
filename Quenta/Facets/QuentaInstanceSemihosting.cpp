#include "Quenta/Facets/QuentaInstanceSemihosting.h"

#include <chrono>

#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta {
namespace r0main {

namespace {

const QuentaFunctionRow<QuentaInstanceSemihosting> inputFunctions[] = {
    {"semihosting_provideInputData", &QuentaInstanceSemihosting::impl_semihosting_provideInputData},
};

const QuentaFunctionRow<QuentaInstanceSemihosting> extensionFunctions[] = {
    {"semihosting_return", &QuentaInstanceSemihosting::impl_semihosting_return},
    {"semihosting_notImplemented", &QuentaInstanceSemihosting::impl_semihosting_notImplemented},
};

#define SEMIHOSTING_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"

}  // namespace

// The description texts of the facet's functions, found through the shared lookup.
const std::map<std::string, std::string>& quentaSemihostingFunctionDescriptions()
{
    static const std::map<std::string, std::string> table = {
        {"semihosting_provideInputData",
         "{description:'Feeds user input as a sequence of bytes into the model for a semihosted read. Empty data ends "
         "a blocking read of the descriptor that waits, without bytes.',"
         "args:{" SEMIHOSTING_INSTID_ARG ","
         "fDes:{type:'NumberU64', description:'The file descriptor, usually 0 (stdin): the FDES of the input "
         "request.'},"
         "data:{type:'ByteArray', description:'The bytes for the descriptor.'},"
         "size:{type:'NumberU64', description:'Only the first size bytes of data are taken.', optional:true}},"
         "errors:['E_unknown_instance_id','E_unknown_file_descriptor','E_data_size_error'],"
         "retval:{type:'Null'}}"},
        {"semihosting_return",
         "{description:'Returns a value from a semihosting override function. Must be called from within the event "
         "callback of QUENTA_SEMIHOSTING_CALL_EXTENSION before it returns, and from no other callback; elsewhere "
         "E_invalid_context is returned. instId must be the instId argument of the current callback.',"
         "args:{" SEMIHOSTING_INSTID_ARG ","
         "retval:{type:'NumberU64', description:'The return value; its meaning depends on the semihosting function "
         "called.'}},"
         "errors:['E_unknown_instance_id','E_invalid_context'],"
         "retval:{type:'Null'}}"},
        {"semihosting_notImplemented",
         "{description:'Declines a call from within the event callback of QUENTA_SEMIHOSTING_CALL_EXTENSION, in the "
         "same context as and instead of semihosting_return, for clients that override only some semihosting "
         "functions. The call is then handled by another client or by the built-in function.',"
         "args:{" SEMIHOSTING_INSTID_ARG "},"
         "errors:['E_unknown_instance_id','E_invalid_context'],"
         "retval:{type:'Null'}}"},
    };
    return table;
}

namespace {

struct SourceField
{
    const char* name;
    const char* type;
    uint64_t size;
    const char* description;
};

struct SourceDefinition
{
    const char* name;
    const char* description;
    bool hasSideEffects;
    std::vector<SourceField> fields;
};

const SourceField operationFields[] = {
    {"OPERATION", "uint", 8, "The value of the semihosting 2.0 operation number register."},
    {"PARAMETER", "uint", 8, "The value of the semihosting 2.0 parameter register."},
};

// By source index.
const SourceDefinition sourceDefinitions[] = {
    {"QUENTA_SEMIHOSTING_INPUT_REQUEST",
     "A semihosted read found no input for its file descriptor.",
     true,
     {{"FDES", "uint", 8,
       "The file descriptor of the read, usually 0 (stdin); the value to pass to semihosting_provideInputData."},
      {"NONBLOCK", "bool", 1,
       "True when the read does not block; false when the target waits in a blocking read until it receives "
       "enough data."},
      {"RAW", "bool", 1,
       "True when input should be fed as soon as it is available, like a terminal in raw mode; false when it "
       "should be fed line by line when the user presses return (cooked mode, with line editing allowed). The "
       "mode holds until the next input request or unblocked event of this descriptor."},
      {"SIZEHINT", "uint", 8, "The number of bytes the model will consume immediately."}}},
    {"QUENTA_SEMIHOSTING_INPUT_UNBLOCKED",
     "A semihosted read that asked for input ended.",
     true,
     {{"FDES", "uint", 8, "The file descriptor, usually 0 (stdin)."}}},
    {"QUENTA_SEMIHOSTING_OUTPUT",
     "The target wrote to a file descriptor.",
     false,
     {{"DATA", "uint", 0, "The bytes written."},
      {"SIZE", "uint", 8, "The number of bytes in DATA (redundant when useByteArray is true)."},
      {"FDES", "uint", 8,
       "The file descriptor written to, usually 1 (stdout) or 2 (stderr); other values have meanings specific to "
       "the target."}}},
    {"QUENTA_SEMIHOSTING_CALL",
     "The target made a semihosting call.",
     false,
     {operationFields[0], operationFields[1]}},
    {"QUENTA_SEMIHOSTING_CALL_EXTENSION",
     "The target made a semihosting call that a client subscribed with synchronous callbacks may answer with "
     "semihosting_return or decline with semihosting_notImplemented.",
     true,
     {operationFields[0], operationFields[1]}},
};

// The bytes packed eight to a word, least significant first, the last word zero-padded.
std::vector<uint64_t> packedWords(const uint8_t* data, uint64_t size)
{
    std::vector<uint64_t> words((size + 7) / 8, 0);
    for (uint64_t i = 0; i < size; ++i)
        words[i / 8] |= uint64_t(data[i]) << (8 * (i % 8));
    return words;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Streams

QuentaInstanceSemihosting::SemihostingEventStream::~SemihostingEventStream()
{
    if (facet_)
        facet_->forgetStream(this);
}

void QuentaInstanceSemihosting::SemihostingEventStream::detach()
{
    facet_ = nullptr;
    enabled_ = false;
}

QuentaErrorCode QuentaInstanceSemihosting::SemihostingEventStream::enable()
{
    if (enabled_)
        return E_ok;
    if (!facet_ || (sourceIndex_ == CALL_EXTENSION && !getSyncEc()))
        return E_error_enabling_event_stream;
    const QuentaErrorCode code = facet_->enableEventStream(this, sourceIndex_);
    enabled_ = code == E_ok;
    return code;
}

QuentaErrorCode QuentaInstanceSemihosting::SemihostingEventStream::disable()
{
    if (!enabled_)
        return E_ok;
    if (!facet_)
        return E_error_disabling_event_stream;
    const QuentaErrorCode code = facet_->disableEventStream(this, sourceIndex_);
    enabled_ = code != E_ok;
    return code;
}

QuentaErrorCode QuentaInstanceSemihosting::SemihostingEventStream::setOptions(const QuentaValueMap& options, bool,
                                                                              std::string& errorMessage)
{
    for (const auto& option : options) {
        if (option.first != "useByteArray") {
            errorMessage = "Unknown option '" + option.first + "'";
            return E_unsupported_option_name;
        }
        useByteArray_ = quentaValueTruth(option.second);
    }
    return E_ok;
}

// ---------------------------------------------------------------------------------------
// Set-up

QuentaInstanceSemihosting::QuentaInstanceSemihosting(QuentaInstance* instance, QuentaInstanceEvent* eventFacet)
{
    if (instance)
        attachTo(instance);
    if (eventFacet)
        setEventHandler(eventFacet);
}

QuentaInstanceSemihosting::~QuentaInstanceSemihosting()
{
    // The event facet owns the streams and may outlive this facet.
    for (SemihostingEventStream* stream : streams_) {
        registries_[stream->getSourceIndex()].unregisterEventStream(stream);
        stream->detach();
    }
}

void QuentaInstanceSemihosting::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    instance->getFunctionDecoder().registerFunctions(this, inputFunctions, "QuentaInstanceSemihosting");
}

void QuentaInstanceSemihosting::addSource(uint32_t sourceIndex)
{
    const SourceDefinition& definition = sourceDefinitions[sourceIndex];
    QuentaInstanceEvent::EventSourceInfoAndDelegate& source = eventFacet_->addEventSource(definition.name, false);
    source.description = definition.description;
    source.hasSideEffects = definition.hasSideEffects;
    for (const SourceField& field : definition.fields)
        source.addField(field.name, field.type, field.size, field.description);
    if (sourceIndex == OUTPUT) {
        AttributeInfo& option = source.options["useByteArray"];
        option.type = "bool";
        option.description = "Use the byte array type for DATA (true, the default) or an array of unsigned 64-bit "
                             "numbers for DATA with SIZE as the size (false).";
        option.optional = true;
        option.defval = QuentaValue(true);
    }
    source.createEsDelegate =
        QuentaEventStreamCreateDelegate::bind(this, &QuentaInstanceSemihosting::createEventStream);
    sourceIndexes_[source.evSrcId] = sourceIndex;
}

void QuentaInstanceSemihosting::setEventHandler(QuentaInstanceEvent* eventFacet)
{
    eventFacet_ = eventFacet;
    for (uint32_t index = INPUT_REQUEST; index <= CALL; ++index)
        addSource(index);
}

void QuentaInstanceSemihosting::enableExtensions()
{
    std::lock_guard<std::mutex> lock(callMutex_);
    if (callState_ != EXTENSIONS_OFF)
        return;
    if (!instance_ || !eventFacet_)
        throw QuentaInternalError("QuentaInstanceSemihosting::enableExtensions() needs the instance and its event "
                                  "facet");
    callState_ = IDLE;
    addSource(CALL_EXTENSION);
    instance_->getFunctionDecoder().registerFunctions(this, extensionFunctions, "QuentaInstanceSemihosting");
}

QuentaErrorCode QuentaInstanceSemihosting::createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                                             const std::vector<std::string>&)
{
    const auto found = sourceIndexes_.find(source.evSrcId);
    if (found == sourceIndexes_.end())
        return E_unknown_event_source;
    SemihostingEventStream* made = new SemihostingEventStream(this, found->second);
    streams_.insert(made);
    stream = made;
    return E_ok;
}

QuentaErrorCode QuentaInstanceSemihosting::enableEventStream(EventStream* stream, uint32_t sourceIndex)
{
    if (sourceIndex < CALL_EXTENSION) {
        registries_[sourceIndex].registerEventStream(stream);
    } else if (sourceIndex == CALL_EXTENSION) {
        std::lock_guard<std::mutex> lock(callMutex_);
        if (callState_ != IDLE)
            return E_error_enabling_event_stream;
        registries_[sourceIndex].registerEventStream(stream);
    }
    return E_ok;
}

QuentaErrorCode QuentaInstanceSemihosting::disableEventStream(EventStream* stream, uint32_t sourceIndex)
{
    if (sourceIndex < CALL_EXTENSION) {
        registries_[sourceIndex].unregisterEventStream(stream);
    } else if (sourceIndex == CALL_EXTENSION) {
        std::lock_guard<std::mutex> lock(callMutex_);
        if (callState_ != IDLE)
            return E_error_disabling_event_stream;
        registries_[sourceIndex].unregisterEventStream(stream);
    }
    return E_ok;
}

void QuentaInstanceSemihosting::forgetStream(SemihostingEventStream* stream)
{
    streams_.erase(stream);
    const uint32_t index = stream->getSourceIndex();
    if (index != CALL_EXTENSION) {
        registries_[index].unregisterEventStream(stream);
        return;
    }
    // Refused to disable during a call, it still must leave: the call takes it as declining.
    {
        std::lock_guard<std::mutex> lock(callMutex_);
        registries_[index].unregisterEventStream(stream);
        if (offered_ == stream) {
            offered_ = nullptr;
            offeredGone_ = true;
        }
    }
    callWake_.notify_all();
}

void QuentaInstanceSemihosting::serveRequests(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    if (instance_)
        instance_->processAsyncRequests();
    lock.lock();
}

// ---------------------------------------------------------------------------------------
// Calls

std::pair<bool, uint64_t> QuentaInstanceSemihosting::semihostedCall(uint64_t operation, uint64_t parameter)
{
    std::unique_lock<std::mutex> lock(callMutex_);
    const CallState found = callState_;
    if (found == WAITING_FOR_RETURN || found == RETURNED || found == NOT_IMPLEMENTED)
        throw QuentaInternalError("Cannot perform a semihosting call while another semihosting call is in progress.");
    QuentaEventRegistry& calls = registries_[CALL];
    calls.emitEventBegin(0, QUENTA_UINT64_MAX);
    calls.writeField("OPERATION", operation);
    calls.writeField("PARAMETER", parameter);
    lock.unlock();
    calls.emitEventEnd();
    lock.lock();
    if (found == EXTENSIONS_OFF)
        return {false, 0};

    returnValue_ = 0;
    // The registry changes only while idle; a stream destroyed meanwhile leaves it.
    std::vector<EventStream*> offers;
    registries_[CALL_EXTENSION].forEachStream([&offers](EventStream& stream) { offers.push_back(&stream); });
    CallState outcome = IDLE;
    try {
        for (EventStream* stream : offers) {
            if (!registries_[CALL_EXTENSION].contains(stream))
                continue;
            outcome = offerCall(lock, stream, operation, parameter);
            if (outcome == RETURNED)
                break;
        }
    } catch (...) {
        // Whatever failed while a client had the call, the next call finds the facet idle.
        if (!lock.owns_lock())
            lock.lock();
        offered_ = nullptr;
        if (callState_ != EXTENSIONS_OFF)
            callState_ = IDLE;
        throw;
    }
    callState_ = IDLE;
    return outcome == RETURNED ? std::make_pair(true, returnValue_) : std::make_pair(false, uint64_t(0));
}

QuentaInstanceSemihosting::CallState QuentaInstanceSemihosting::offerCall(std::unique_lock<std::mutex>& lock,
                                                                         EventStream* stream, uint64_t operation,
                                                                         uint64_t parameter)
{
    callState_ = WAITING_FOR_RETURN;
    offered_ = stream;
    offeredGone_ = false;
    stream->emitEventBegin(0, QUENTA_UINT64_MAX);
    stream->writeField("OPERATION", operation);
    stream->writeField("PARAMETER", parameter);
    lock.unlock();
    // The callback runs now and normally answers from within; the stream may be gone after.
    const bool sent = stream->emitEventEnd(true);
    lock.lock();
    // A stream whose filters dropped the event gets no callback and cannot answer.
    const auto over = [this] { return callState_ != WAITING_FOR_RETURN || offeredGone_; };
    while (sent && !over()) {
        serveRequests(lock);
        callWake_.wait_for(lock, std::chrono::milliseconds(1), over);
    }
    offered_ = nullptr;
    if (callState_ == EXTENSIONS_OFF || callState_ == IDLE)
        throw QuentaInternalError("Unexpected semihosting state transition.");
    if (callState_ == WAITING_FOR_RETURN)
        callState_ = NOT_IMPLEMENTED;
    return callState_;
}

void QuentaInstanceSemihosting::takeAnswer(CallState answered, const char* unpromptedMessage)
{
    if (callState_ != WAITING_FOR_RETURN)
        throw QuentaErrorExceptionString(E_invalid_context, unpromptedMessage, "");
    callState_ = answered;
    callWake_.notify_all();
}

void QuentaInstanceSemihosting::impl_semihosting_return(QuentaReceivedRequest& request)
{
    {
        // The waiting call sees the state and the value together.
        std::lock_guard<std::mutex> lock(callMutex_);
        takeAnswer(RETURNED, "Unprompted semihosting_return() call.");
        // Returned even when retval is missing; the value then stays 0.
        request.getArg("retval", returnValue_);
    }
    request.generateOkNullResponse();
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

void QuentaInstanceSemihosting::impl_semihosting_notImplemented(QuentaReceivedRequest& request)
{
    {
        std::lock_guard<std::mutex> lock(callMutex_);
        takeAnswer(NOT_IMPLEMENTED, "Unprompted semihosting_notImplemented() call.");
    }
    request.generateOkNullResponse();
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

// ---------------------------------------------------------------------------------------
// Input and output

void QuentaInstanceSemihosting::emitInputRequest(std::unique_lock<std::mutex>& lock, uint64_t fDes, uint64_t count,
                                                 uint64_t flags)
{
    QuentaEventRegistry& requests = registries_[INPUT_REQUEST];
    requests.emitEventBegin(0, QUENTA_UINT64_MAX);
    requests.writeField("FDES", fDes);
    if (flags & semihost::NONBLOCK)
        requests.writeField("NONBLOCK", true);
    if (flags & semihost::RAW)
        requests.writeField("RAW", true);
    requests.writeField("SIZEHINT", count);
    lock.unlock();
    requests.emitEventEnd();
    lock.lock();
}

void QuentaInstanceSemihosting::emitInputUnblocked(uint64_t fDes)
{
    QuentaEventRegistry& unblocked = registries_[INPUT_UNBLOCKED];
    unblocked.emitEventBegin(0, QUENTA_UINT64_MAX);
    unblocked.writeField("FDES", fDes);
    unblocked.emitEventEnd();
}

void QuentaInstanceSemihosting::waitForInput(std::unique_lock<std::mutex>& lock, InputBuffer& buffer)
{
    unblock_ = false;
    while (buffer.bytes.empty()) {
        serveRequests(lock);
        if (buffer.emptyInput) {
            buffer.emptyInput = false;
            return;
        }
        if (unblock_.exchange(false))
            return;
        // Nobody is left to provide the input.
        if (registries_[INPUT_REQUEST].empty())
            return;
        inputWake_.wait_for(lock, std::chrono::milliseconds(1),
                            [&] { return !buffer.bytes.empty() || buffer.emptyInput || unblock_; });
    }
}

std::vector<uint8_t> QuentaInstanceSemihosting::readData(uint64_t fDes, uint64_t count, uint64_t flags)
{
    std::unique_lock<std::mutex> lock(inputMutex_);
    InputBuffer& buffer = inputBuffers_[fDes];
    const bool asks = !(flags & semihost::NO_EVENT) && buffer.bytes.empty() && !registries_[INPUT_REQUEST].empty();
    if (asks) {
        emitInputRequest(lock, fDes, count, flags);
        if (!(flags & semihost::NONBLOCK))
            waitForInput(lock, buffer);
    }
    std::vector<uint8_t> bytes;
    while (!buffer.bytes.empty() && (count == 0 || bytes.size() < count)) {
        bytes.push_back(buffer.bytes.front());
        buffer.bytes.pop_front();
        if (!(flags & semihost::RAW) && bytes.back() == '\n')
            break;
    }
    lock.unlock();
    if (asks)
        emitInputUnblocked(fDes);
    return bytes;
}

bool QuentaInstanceSemihosting::writeData(uint64_t fDes, const uint8_t* data, uint64_t size)
{
    QuentaEventRegistry& output = registries_[OUTPUT];
    if (output.empty())
        return false;
    if (size == 0)
        return true;
    output.emitEventBegin(0, QUENTA_UINT64_MAX);
    const std::vector<uint8_t> bytes(data, data + size);
    const std::vector<uint64_t> words = packedWords(data, size);
    output.forEachStream([&](EventStream& stream) {
        if (static_cast<SemihostingEventStream&>(stream).getUseByteArray())
            stream.writeField("DATA", bytes);
        else
            stream.writeField("DATA", words);
    });
    output.writeField("SIZE", size);
    output.writeField("FDES", fDes);
    output.emitEventEnd();
    return true;
}

void QuentaInstanceSemihosting::unblock()
{
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        unblock_ = true;
    }
    inputWake_.notify_all();
}

void QuentaInstanceSemihosting::impl_semihosting_provideInputData(QuentaReceivedRequest& request)
{
    uint64_t fDes = 0;
    request.getArg("fDes", fDes);
    std::vector<uint8_t> data;
    request.getArg("data", data);
    uint64_t size = 0;
    if (request.getOptionalArg("size", size) && size < data.size())
        data.resize(size);
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        InputBuffer& buffer = inputBuffers_[fDes];
        if (data.empty())
            buffer.emptyInput = true;
        else
            buffer.bytes.insert(buffer.bytes.end(), data.begin(), data.end());
    }
    inputWake_.notify_all();
    request.generateOkNullResponse();
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

}  // namespace r0main
}  // namespace quenta
