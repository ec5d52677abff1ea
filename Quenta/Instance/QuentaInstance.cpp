#include "Quenta/Instance/QuentaInstance.h"

#include <chrono>
#include <cmath>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta {
namespace r0main {

namespace {

const QuentaFunctionRow<QuentaInstance> instanceFunctions[] = {
    {"instance_getProperties", &QuentaInstance::impl_instance_getProperties},
    {"instance_ping", &QuentaInstance::impl_instance_ping},
    {"instance_ping2", &QuentaInstance::impl_instance_ping2},
};

using StandardHandler = QuentaErrorCode (QuentaInstance::*)(uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool,
                                                            std::string&);
struct StandardCallback
{
    const char* name;
    const char* description;
    StandardHandler handler;
};

const StandardCallback standardCallbacks[] = {
    {"ec_QuentaInstance_QUENTA_SHUTDOWN_LEAVE",
     "Internal function to mark instance as unregistered when the system shuts down.",
     &QuentaInstance::impl_ec_QuentaInstance_QUENTA_SHUTDOWN_LEAVE},
    {"ec_QuentaInstance_QUENTA_SIMULATION_TIME_EVENT", "Keep track of run state.",
     &QuentaInstance::impl_ec_QuentaInstance_QUENTA_SIMULATION_TIME_EVENT},
    {"ec_QuentaInstance_QUENTA_INSTANCE_REGISTRY_CHANGED",
     "calls attached functions when instance registry has changed",
     &QuentaInstance::impl_ec_QuentaInstance_QUENTA_INSTANCE_REGISTRY_CHANGED},
};

const char* const ownCppInterfaceName = "QuentaInstance";

QuentaInstance& ownerOf(QuentaFunctionDecoder& decoder)
{
    return *decoder.getOwner();
}

// What every instance serves alike; its standard callbacks are answered from the table
// above, not from callbacks stored per instance. Never destroyed, so that instances ended
// during the process's exit still reach it.
const QuentaSharedFunctions& sharedInstanceFunctions()
{
    static const QuentaSharedFunctions* const table = [] {
        auto* functions = new QuentaSharedFunctions();
        functions->add(&ownerOf, instanceFunctions, "QuentaInstance");
        for (const StandardCallback& callback : standardCallbacks)
            functions->add(
                callback.name,
                [](QuentaFunctionDecoder& decoder, QuentaReceivedRequest& request) {
                    ownerOf(decoder).impl_eventCallback(request);
                },
                quentaEventCallbackDescription(callback.description), "QuentaInstance");
        functions->add(
            std::string("instance_getCppInterface") + ownCppInterfaceName,
            [](QuentaFunctionDecoder& decoder, QuentaReceivedRequest& request) {
                ownerOf(decoder).impl_instance_getCppInterface(request);
            },
            quentaCppInterfaceDescription("Returns the QuentaInstance object of this instance."), "QuentaInstance");
        return functions;
    }();
    return *table;
}

bool samePayload(const QuentaValue& a, const QuentaValue& b)
{
    if (a.getType() == QuentaValue::Type::NumberDouble && b.getType() == QuentaValue::Type::NumberDouble)
        return !(a.getDouble() < b.getDouble()) && !(a.getDouble() > b.getDouble());
    return a == b;
}

}  // namespace

// In static thread-local storage, as the channel registry's deliveries are, although the
// model library is loaded with dlopen.
__attribute__((tls_model("initial-exec"))) thread_local QuentaInstance::RequestInProgress*
    QuentaInstance::innermostRequest_ = nullptr;

bool quentaValueTruth(const QuentaValue& value)
{
    using Type = QuentaValue::Type;
    switch (value.getType()) {
    case Type::Null: return false;
    case Type::Boolean:
    case Type::NumberU64:
    case Type::NumberS64: return value.getAsU64(0) != 0;
    case Type::NumberDouble: return value.getDouble() != 0;
    case Type::String: {
        bool error = false;
        const bool truth = stringToBool(value.getString(), error);
        return !error && truth;
    }
    case Type::ByteArray:
    case Type::U64Array: return !value.getAsVectorU64().empty();
    case Type::Array:
    case Type::Object: {
        size_t numWords = 0;
        const uint64_t* words = value.getU64JsonDataForObjectOrArray(numWords);
        // The word after the header counts the elements or members.
        return numWords > 1 && words[1] != 0;
    }
    default: return true;
    }
}

QuentaInstance::QuentaInstance(QuentaConnectionInterface* connectionInterface, const std::string& instName,
                               uint64_t flags)
    : functionDecoder_(logger_, this, sharedInstanceFunctions()), logger_(instName), requestManager_(logger_),
      throwingAdapter_(&requestManager_, true), nonThrowingAdapter_(&requestManager_, false),
      activeAdapter_(&throwingAdapter_)
{
    logger_.setInstanceNameFunction([this](uint64_t instId) {
        return instId == ownInfo_.instId ? ownInfo_.instName : lookupInstanceNameLocal(instId);
    });
    init(connectionInterface, instName, flags);
}

QuentaInstance::QuentaInstance(QuentaInstantiationContext* context)
    : functionDecoder_(logger_, this, sharedInstanceFunctions()),
      logger_(context->instanceNamePrefix + "." + context->instanceName),
      requestManager_(logger_), throwingAdapter_(&requestManager_, true),
      nonThrowingAdapter_(&requestManager_, false), activeAdapter_(&throwingAdapter_)
{
    init(context->connectionInterface, logger_.getName(), context->flags);
}

void QuentaInstance::connect(QuentaConnectionInterface* connectionInterface)
{
    connectionInterface_ = connectionInterface;
    sendingInterface_ = connectionInterface ? connectionInterface->getQuentaInterface() : nullptr;
    requestManager_.setConnection(connectionInterface, sendingInterface_);
    functionDecoder_.setSendingInterface(sendingInterface_);
    if (!sendingInterface_)
        requestManager_.setRequestIdBase(QUENTA_NO_INSTANCE_ID_BASE);
}

void QuentaInstance::init(QuentaConnectionInterface* connectionInterface, const std::string& instName, uint64_t flags)
{
    connect(connectionInterface);
    functionDecoder_.forwardResponsesTo(&requestManager_.getPendingRequestSet());
    if (sendingInterface_ && !instName.empty())
        registerInstance(instName, flags);
}

QuentaInstance::~QuentaInstance()
{
    if (registered_) {
        destroyStream(simulationTime_);
        destroyStream(shutdownLeave_);
        destroyStream(registryChanged_);
        if (registered_)
            unregisterInstance();
    }
}

QuentaErrorCode QuentaInstance::registerInstance(const std::string& instName, uint64_t flags)
{
    const bool throwOnError = flags & THROW_ON_ERROR;
    activeAdapter_ = throwOnError ? &throwingAdapter_ : &nonThrowingAdapter_;
    logger_.setName(instName);
    if (!connectionInterface_) {
        if (throwOnError)
            throw QuentaErrorExceptionString(E_not_connected,
                                             "Failed to register instance '" + instName + "' (no connection interface).",
                                             "");
        return E_not_connected;
    }
    channelId_ = connectionInterface_->registerQuentaInterfaceChannel(&functionDecoder_);
    QuentaRequest request;
    request.initRequest(std::string("instanceRegistry_registerInstance"), 0);
    request.getOpenRequest()->member("instName", instName);
    request.getOpenRequest()->member("channelId", channelId_);
    if (flags & UNIQUIFY)
        request.getOpenRequest()->member("uniquify", true);
    requestManager_.setRequestIdBase(0);
    const QuentaErrorCode code = nonThrowingAdapter_.call(request);
    if (code == E_ok) {
        PersistPSH<QuentaU64JsonReader, InstanceInfo>::persist(request.getResult(), ownInfo_);
        requestManager_.setRequestIdBase(ownInfo_.instId << 32);
        registered_ = everRegistered_ = true;
        if (propertiesMade_)
            putRegistrationProperties();
        try {
            enableShutdownLeaveEvents();
        } catch (const QuentaErrorException&) {
            logger_.warning("Failed to create event stream for global event QUENTA_SHUTDOWN_LEAVE. This may lead to "
                            "problems if this instance is still registered when the Quenta system shuts down.");
        }
        return E_ok;
    }
    requestManager_.setRequestIdBase(QUENTA_NO_INSTANCE_ID_BASE);
    registered_ = false;
    connectionInterface_->unregisterQuentaInterfaceChannel(channelId_);
    channelId_ = QUENTA_UINT64_MAX;
    if (throwOnError)
        throw QuentaErrorExceptionString(code, "Failed to register instance '" + instName + "'.", "");
    return code;
}

QuentaErrorCode QuentaInstance::unregisterInstance()
{
    if (!registered_)
        return E_internal_error;
    answerRequestsInProgress();
    registered_ = false;
    QuentaRequest request;
    request.initRequest(std::string("instanceRegistry_unregisterInstance"), 0);
    request.getOpenRequest()->member("aInstId", ownInfo_.instId);
    const QuentaErrorCode code = nonThrowingAdapter_.call(request);
    if (connectionInterface_) {
        connectionInterface_->unregisterQuentaInterfaceChannel(channelId_);
        connect(nullptr);
    }
    return code;
}

void QuentaInstance::answerRequestsInProgress()
{
    for (RequestInProgress* inProgress = innermostRequest_; inProgress; inProgress = inProgress->outer) {
        if (inProgress->instance != this || inProgress->answered)
            continue;
        inProgress->answered = true;
        QuentaReceivedRequest& request = *inProgress->request;
        if (request.isNotification())
            continue;
        if (request.getResponseWriter().size() == 0)
            request.generateOkNullResponse();
        sendQuentaResponse(sendingInterface_, request);
    }
}

void QuentaInstance::setConnectionInterface(QuentaConnectionInterface* connectionInterface)
{
    connect(connectionInterface);
}

void QuentaInstance::processAsyncRequests()
{
    if (connectionInterface_)
        connectionInterface_->processAsyncMessages(false);
}

QuentaInstanceBuilder* QuentaInstance::getBuilder()
{
    if (!builder_)
        builder_.reset(new QuentaInstanceBuilder(this));
    return builder_.get();
}

void QuentaInstance::setPendingSyncStepResponse(uint64_t requestId, uint64_t evBufId)
{
    pendingStepRequestId_ = requestId;
    pendingStepEvBufId_ = evBufId;
}

void QuentaInstance::completeProperties()
{
    if (!propertiesMade_) {
        propertiesMade_ = true;
        properties_["pid"] = QuentaValue(getPid());
        properties_["quentaU64JsonVersion"] = QuentaValue(int64_t(1));
        if (everRegistered_)
            putRegistrationProperties();
    }
    if (!propertiesFill_)
        return;
    const std::function<void(QuentaValueMap&)> fill = std::move(propertiesFill_);
    propertiesFill_ = nullptr;
    fill(properties_);
}

void QuentaInstance::setPropertiesFill(std::function<void(QuentaValueMap&)> fill)
{
    if (propertiesFill_)
        completeProperties();
    propertiesFill_ = std::move(fill);
}

void QuentaInstance::putRegistrationProperties()
{
    properties_["instName"] = QuentaValue(ownInfo_.instName);
    properties_["instId"] = QuentaValue(ownInfo_.instId);
}

void QuentaInstance::impl_instance_getProperties(QuentaReceivedRequest& request)
{
    PersistPSH<QuentaU64JsonWriter, QuentaValueMap>::persist(request.startOkResponse(), properties());
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaInstance::impl_instance_ping(QuentaReceivedRequest& request)
{
    QuentaValue payload;
    request.getOptionalArg("payload", payload);
    request.startOkResponse().persist(payload);
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaInstance::impl_instance_ping2(QuentaReceivedRequest& request)
{
    QuentaValue payload;
    const bool hasPayload = request.getOptionalArg("payload", payload);
    uint64_t recursive = QUENTA_UINT64_MAX, nCalls = QUENTA_UINT64_MAX, seqNr = QUENTA_UINT64_MAX;
    request.getOptionalArg("recursive", recursive);
    request.getOptionalArg("nCalls", nCalls);
    request.getOptionalArg("seqNr", seqNr);
    PingResult result;
    result.payload = payload;
    result.seqNr = seqNr;
    result.recursive = recursive;
    if (recursive != QUENTA_UINT64_MAX && recursive != 0) {
        result.numCallsOk = 0;
        const uint64_t calls = recursive == 1 && nCalls != QUENTA_UINT64_MAX ? nCalls : 1;
        for (uint64_t i = 0; i < calls; ++i) {
            QuentaRequest inner;
            inner.initRequest(std::string("instance_ping2"), request.getCallerInstId());
            QuentaU64JsonWriter::Request& arguments = *inner.getOpenRequest();
            if (hasPayload)
                arguments.member("payload", payload);
            if (recursive >= 2) {
                arguments.member("recursive", recursive - 1);
                if (nCalls != QUENTA_UINT64_MAX)
                    arguments.member("nCalls", nCalls);
            }
            if (seqNr != QUENTA_UINT64_MAX)
                arguments.member("seqNr", i);
            const QuentaErrorCode code = nonThrowingAdapter_.call(inner);
            PingResult answer;
            if (code == E_ok)
                PersistPSH<QuentaU64JsonReader, PingResult>::persist(inner.getResult(), answer);
            if (answer.numCallsOk != QUENTA_UINT64_MAX)
                result.numCallsOk += answer.numCallsOk;
            if (!samePayload(answer.payload, payload))
                result.errors.push_back(static_cast<uint64_t>(E_io_error));
            else if (code != E_ok)
                result.errors.push_back(static_cast<uint64_t>(code));
            else
                ++result.numCallsOk;
        }
    }
    PersistPSH<QuentaU64JsonWriter, PingResult>::persist(request.startOkResponse(), result);
    sendQuentaResponse(sendingInterface_, request);
}

CppInterfacePointer QuentaInstance::describeCppInterface(const CppInterface& cppInterface)
{
    return {reinterpret_cast<uint64_t>(cppInterface.object), cppInterface.type->name(), cppInterface.type->hash_code(),
            cppInterface.size, getPid()};
}

void QuentaInstance::impl_instance_getCppInterface(QuentaReceivedRequest& request)
{
    const std::string name = request.getMethod().substr(std::string("instance_getCppInterface").size());
    const auto found = cppInterfaces_.find(name);
    if (found != cppInterfaces_.end() || name == ownCppInterfaceName)
        PersistPSH<QuentaU64JsonWriter, CppInterfacePointer>::persist(
            request.startOkResponse(),
            describeCppInterface(found != cppInterfaces_.end() ? found->second
                                                               : CppInterface{this, &typeid(QuentaInstance), sizeof(QuentaInstance)}));
    else
        request.generateErrorResponse(E_function_not_supported_by_instance, "instance does not support this function",
                                      "");
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaInstance::registerEventCallback(const std::string& name, EventCallback callback,
                                           const std::string& description)
{
    functionDecoder_.registerFunction(this, name, &QuentaInstance::impl_eventCallback,
                                      quentaEventCallbackDescription(description), "QuentaInstance");
    eventCallbacks_[name] = std::move(callback);
}

QuentaInstance::EventCallback QuentaInstance::eventCallbackOf(const std::string& method)
{
    const auto found = eventCallbacks_.find(method);
    if (found != eventCallbacks_.end())
        return found->second;
    for (const StandardCallback& standard : standardCallbacks)
        if (method == standard.name)
            return [this, handler = standard.handler](uint64_t esId, const QuentaValueMap& fields, uint64_t time,
                                                      uint64_t sInstId, bool syncEc, std::string& errorMessage) {
                return (this->*handler)(esId, fields, time, sInstId, syncEc, errorMessage);
            };
    throw std::out_of_range("no event callback " + method);
}

void QuentaInstance::unregisterEventCallback(const std::string& name)
{
    functionDecoder_.unregisterFunction(name);
    eventCallbacks_.erase(name);
}

void QuentaInstance::impl_eventCallback(QuentaReceivedRequest& request)
{
    const std::string method = request.getMethod();
    const EventCallback callback = eventCallbackOf(method);
    uint64_t esId = 0, time = 0, sInstId = 0;
    QuentaValueMap fields;
    bool syncEc = false;
    request.getArg("esId", esId);
    request.getArg("fields", fields);
    request.getArg("time", time);
    request.getArg("sInstId", sInstId);
    request.getOptionalArg("syncEc", syncEc);
    std::string errorMessage;
    QuentaErrorCode code = E_ok;
    if (!runInProgress(request, "Exception caught in event callback " + method,
                       [&] { code = callback(esId, fields, time, sInstId, syncEc, errorMessage); }))
        return;
    if (request.isNotification()) {
        if (code != E_ok)
            logger_.error("%s returned %s: %s", method.c_str(), quentaErrorCodeCStr(code), errorMessage.c_str());
        return;
    }
    if (code != E_ok)
        request.generateErrorResponse(code, errorMessage, "");
    else
        request.generateOkNullResponse();
    sendQuentaResponse(sendingInterface_, request);
}

bool QuentaInstance::runInProgress(QuentaReceivedRequest& request, const std::string& exceptionText,
                                   const std::function<void()>& call)
{
    // Unregistering from within the callback answers the request.
    RequestInProgress inProgress{this, &request, false, innermostRequest_};
    innermostRequest_ = &inProgress;
    struct Unlink
    {
        RequestInProgress& inProgress;
        ~Unlink() { innermostRequest_ = inProgress.outer; }
    } unlink{inProgress};
    try {
        call();
    } catch (const std::exception& failure) {
        fab::MessageStream(STDOUT_FILENO)
            << exceptionText << ": " << failure.what() << "\n"
            << "Call was: " << messageToString(request.getMessage(), IncorrectSingleLineFormat) << "\n";
        if (!inProgress.answered)
            throw;
        return false;
    }
    return !inProgress.answered;
}

void QuentaInstance::impl_enableEventCallback(QuentaReceivedRequest& request)
{
    // Shared, so that a subscription withdrawn from within its own callback stays alive.
    const std::shared_ptr<EnableEventCallbackInfo> entry = enabledEventCallbacks_.at(request.getMethod());
    const EventSourceInfo& source = entry->stream.evSrcInfo;
    if (!runInProgress(request, "Exception caught in event callback for " + source.ownerInstName + "." + source.name,
                       [&] { entry->callback(entry->stream, request); }))
        return;
    if (request.isNotification())
        return;
    if (request.getResponseWriter().size() == 0)
        request.generateOkNullResponse();
    sendQuentaResponse(sendingInterface_, request);
}

void QuentaInstance::enableEvent(const std::string& spec, EnableEventCallback callback, bool syncEc)
{
    std::vector<EventStreamInfo> streams = findEventSourcesAndFields(spec, 0);
    if (streams.empty())
        throw QuentaErrorExceptionString(E_unknown_event_source,
                                         "The event spec '" + spec + "' did not match any event source.", "");
    for (EventStreamInfo& stream : streams) {
        const std::string base = "ec_i" + std::to_string(stream.evSrcInfo.ownerInstId) + stream.evSrcInfo.name;
        std::string name = base;
        for (uint64_t k = 0; functionDecoder_.hasFunction(name); ++k)
            name = base + std::to_string(k);
        functionDecoder_.registerFunction(
            this, name, &QuentaInstance::impl_enableEventCallback,
            quentaEventCallbackDescription("Callback used for all events which are enabled through enableEvent()."),
            "QuentaInstance");
        stream.ecFunc = name;
        stream.syncEc = stream.syncEc || syncEc;
        const uint64_t ecInstId = stream.ecInstId == QUENTA_UINT64_MAX ? ownInfo_.instId : stream.ecInstId;
        getThrowingAdapter().eventStream_create(
            stream.sInstId, stream.esId, stream.evSrcId, ecInstId, stream.hasFields ? &stream.fields : nullptr, name,
            stream.counter, stream.startVal, stream.hasCounterMode ? &stream.counterMode : nullptr, stream.disable,
            stream.stop, stream.syncEc, stream.options.empty() ? nullptr : &stream.options, 0, false);
        EnableEventCallback delivered = callback;
        // Phase changes make what is cached of other instances stale.
        if (stringStartsWith(stream.evSrcInfo.name, "QUENTA_SIM_PHASE_"))
            delivered = [this, callback](const EventStreamInfo& info, QuentaReceivedRequest& request) {
                clearCachedMetaInfo();
                callback(info, request);
            };
        enabledEventCallbacks_[name] = std::make_shared<EnableEventCallbackInfo>(
            EnableEventCallbackInfo{stream, std::move(delivered)});
    }
}

void QuentaInstance::enableEvent(const std::string& spec, const std::function<void()>& callback, bool syncEc)
{
    enableEvent(spec, [callback](const EventStreamInfo&, QuentaReceivedRequest&) { callback(); }, syncEc);
}

void QuentaInstance::disableEvent(const std::string& spec)
{
    std::vector<std::string> withdrawn;
    for (const EventStreamInfo& stream : findEventSourcesAndFields(spec, 0)) {
        for (const auto& entry : enabledEventCallbacks_) {
            const EventStreamInfo& created = entry.second->stream;
            if (created.sInstId != stream.sInstId || created.evSrcId != stream.evSrcId)
                continue;
            getThrowingAdapter().eventStream_destroy(created.sInstId, created.esId);
            unregisterEventCallback(entry.first);
            withdrawn.push_back(entry.first);
        }
    }
    for (const std::string& name : withdrawn)
        enabledEventCallbacks_.erase(name);
}

bool QuentaInstance::isOwnStream(const StandardSubscription& subscription, uint64_t esId, uint64_t sInstId) const
{
    return subscription.esId != QUENTA_UINT64_MAX && esId == subscription.esId &&
           sInstId == subscription.sourceInstId;
}

namespace {

QuentaErrorCode refuseForeignStream(std::string& errorMessage)
{
    errorMessage = "Event stream id is not one of this instance's own streams for this event.";
    return E_unknown_event_stream_id;
}

}  // namespace

QuentaErrorCode QuentaInstance::impl_ec_QuentaInstance_QUENTA_SHUTDOWN_LEAVE(uint64_t esId,
                                                                             const QuentaValueMap& fields,
                                                                             uint64_t time, uint64_t sInstId,
                                                                             bool syncEc, std::string& errorMessage)
{
    if (!isOwnStream(shutdownLeave_, esId, sInstId))
        return refuseForeignStream(errorMessage);
    registered_ = false;
    return shutdownCallback_ ? shutdownCallback_(esId, fields, time, sInstId, syncEc, errorMessage) : E_ok;
}

QuentaErrorCode QuentaInstance::impl_ec_QuentaInstance_QUENTA_INSTANCE_REGISTRY_CHANGED(
    uint64_t esId, const QuentaValueMap& fields, uint64_t time, uint64_t sInstId, bool syncEc,
    std::string& errorMessage)
{
    if (!isOwnStream(registryChanged_, esId, sInstId))
        return refuseForeignStream(errorMessage);
    QuentaErrorCode result = E_ok;
    for (const EventCallback& callback : registryChangedCallbacks_) {
        try {
            const QuentaErrorCode code = callback(esId, fields, time, sInstId, syncEc, errorMessage);
            if (result == E_ok)
                result = code;
        } catch (const QuentaErrorException& failure) {
            result = failure.getErrorCode();
        }
    }
    if (result != E_ok)
        logger_.warning("Bad status from one or more callback functions for QUENTA_INSTANCE_REGISTRY_CHANGED event");
    return result;
}

QuentaErrorCode QuentaInstance::impl_ec_QuentaInstance_QUENTA_SIMULATION_TIME_EVENT(
    uint64_t esId, const QuentaValueMap& fields, uint64_t time, uint64_t sInstId, bool syncEc,
    std::string& errorMessage)
{
    if (!isOwnStream(simulationTime_, esId, sInstId))
        return refuseForeignStream(errorMessage);
    bool running = false;
    {
        std::lock_guard<std::recursive_mutex> lock(simulationTimeMutex_);
        const auto field = fields.find("RUNNING");
        running = running_ = field != fields.end() && quentaValueTruth(field->second);
        (running ? gotRunning_ : gotStopped_) = true;
    }
    simulationTimeCondition_.notify_all();
    if (pendingStepRequestId_ != QUENTA_UINT64_MAX && !running && eventHandler_) {
        const uint64_t* buffered = eventHandler_->eventBufferGetSyncStepResponse(pendingStepEvBufId_,
                                                                                pendingStepRequestId_);
        QuentaU64JsonWriter writer;
        {
            QuentaU64JsonWriter::Response response(&writer, pendingStepRequestId_ >> 32);
            writer[1] = pendingStepRequestId_;
            if (pendingStepEvBufId_ == QUENTA_UINT64_MAX) {
                writer.truncate(4);
                QuentaU64JsonWriter::Object emptyResult(&writer);
            } else {
                writer[3] = static_cast<uint64_t>(static_cast<int64_t>(E_unknown_event_buffer_id));
                writer.truncate(4);
                writer.persist("Unknown event buffer id (in QUENTA_SIMULATION_TIME_EVENT)");
            }
            response.makeConsistent();
        }
        if (sendingInterface_)
            sendingInterface_->quentaHandleMessage(buffered ? buffered : writer.getStart());
        eventHandler_->eventBufferClear(pendingStepEvBufId_);
        setPendingSyncStepResponse(QUENTA_UINT64_MAX, 0);
    }
    return simulationTimeCallback_ ? simulationTimeCallback_(esId, fields, time, sInstId, syncEc, errorMessage) : E_ok;
}

void QuentaInstance::subscribe(StandardSubscription& subscription)
{
    if (subscription.esId != QUENTA_UINT64_MAX)
        return;
    uint64_t evSrcId = 0;
    {
        QuentaRequest request;
        request.initRequest(std::string("event_getEventSource"), subscription.sourceInstId);
        request.getOpenRequest()->member("name", std::string(subscription.source));
        throwingAdapter_.call(request);
        request.getResult().openObject().member("evSrcId", evSrcId);
    }
    QuentaRequest request;
    request.initRequest(std::string("eventStream_create"), subscription.sourceInstId);
    QuentaU64JsonWriter::Request& arguments = *request.getOpenRequest();
    arguments.member("evSrcId", evSrcId);
    arguments.member("ecInstId", ownInfo_.instId);
    if (!subscription.allFields)
        arguments.member("fields", std::vector<std::string>{"RUNNING"});
    arguments.member("ecFunc", "ec_QuentaInstance_" + std::string(subscription.source));
    throwingAdapter_.call(request);
    request.getResult().persist(subscription.esId);
}

void QuentaInstance::destroyStream(StandardSubscription& subscription)
{
    if (subscription.esId == QUENTA_UINT64_MAX)
        return;
    QuentaRequest request;
    request.initRequest(std::string("eventStream_destroy"), subscription.sourceInstId);
    request.getOpenRequest()->member("esId", subscription.esId);
    nonThrowingAdapter_.call(request);
    subscription.esId = QUENTA_UINT64_MAX;
}

void QuentaInstance::setCallback_QUENTA_SIMULATION_TIME_EVENT(EventCallback callback)
{
    simulationTimeCallback_ = std::move(callback);
    enableSimulationTimeEvents();
}

void QuentaInstance::setCallback_QUENTA_SHUTDOWN_LEAVE(EventCallback callback)
{
    shutdownCallback_ = std::move(callback);
    enableShutdownLeaveEvents();
}

void QuentaInstance::addCallback_QUENTA_INSTANCE_REGISTRY_CHANGED(EventCallback callback)
{
    registryChangedCallbacks_.push_back(std::move(callback));
    enableInstanceRegistryChangedEvent();
}

void QuentaInstance::subscribeToRegistryChanges(EventCallback callback, QuentaLogger& logger, const char* lostDuty)
{
    try {
        addCallback_QUENTA_INSTANCE_REGISTRY_CHANGED(std::move(callback));
    } catch (const QuentaErrorException& failure) {
        logger.warning("Failed to create QUENTA_INSTANCE_REGISTRY_CHANGED event stream. GlobalInstance returned %s. "
                       "This instance will not be able to automatically %s for instances that are unregistered.",
                       failure.what(), lostDuty);
    }
}

void QuentaInstance::enableSimulationTimeEvents()
{
    std::lock_guard<std::recursive_mutex> lock(simulationTimeMutex_);
    if (simulationTime_.esId != QUENTA_UINT64_MAX)
        return;
    subscribe(simulationTime_);
    QuentaRequest request;
    request.initRequest(std::string("simulationTime_get"), 1);
    throwingAdapter_.call(request);
    QuentaU64JsonReader::Object result = request.getResult().openObject();
    uint64_t ticks = 0, tickHz = 0;
    result.member("ticks", ticks);
    result.member("tickHz", tickHz);
    result.member("running", running_);
}

void QuentaInstance::enableShutdownLeaveEvents()
{
    subscribe(shutdownLeave_);
}

void QuentaInstance::enableInstanceRegistryChangedEvent()
{
    subscribe(registryChanged_);
}

bool QuentaInstance::simulationTimeIsRunning()
{
    std::lock_guard<std::recursive_mutex> lock(simulationTimeMutex_);
    enableSimulationTimeEvents();
    return running_;
}

void QuentaInstance::requestSimulationTime(const char* method)
{
    QuentaRequest request;
    request.initRequest(std::string(method), 1);
    throwingAdapter_.call(request);
}

void QuentaInstance::simulationTimeRun()
{
    if (simulationTimeIsRunning())
        return;
    simulationTimeClearGotRunning();
    requestSimulationTime("simulationTime_run");
    simulationTimeWaitForRunning();
}

void QuentaInstance::simulationTimeStop()
{
    if (!simulationTimeIsRunning())
        return;
    simulationTimeClearGotRunning();
    requestSimulationTime("simulationTime_stop");
    simulationTimeWaitForStop(0);
}

bool QuentaInstance::simulationTimeRunUntilStop(double timeoutSeconds)
{
    enableSimulationTimeEvents();
    simulationTimeClearGotRunning();
    requestSimulationTime("simulationTime_run");
    return simulationTimeWaitForStop(timeoutSeconds);
}

void QuentaInstance::simulationTimeWaitForRunning()
{
    std::unique_lock<std::recursive_mutex> lock(simulationTimeMutex_);
    simulationTimeCondition_.wait(lock, [this] { return gotRunning_; });
}

bool QuentaInstance::simulationTimeWaitForStop(double timeoutSeconds)
{
    std::unique_lock<std::recursive_mutex> lock(simulationTimeMutex_);
    if (timeoutSeconds <= 0) {
        simulationTimeCondition_.wait(lock, [this] { return gotStopped_; });
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(timeoutSeconds * 1e9)));
    simulationTimeCondition_.wait_until(lock, deadline, [this] { return gotStopped_; });
    return gotStopped_;
}

void QuentaInstance::simulationTimeClearGotRunning()
{
    std::lock_guard<std::recursive_mutex> lock(simulationTimeMutex_);
    gotRunning_ = gotStopped_ = false;
}

void QuentaInstance::simulationTimeDisableEvents()
{
    std::lock_guard<std::recursive_mutex> lock(simulationTimeMutex_);
    destroyStream(simulationTime_);
    running_ = false;
}

}  // namespace r0main
}  // namespace quenta
