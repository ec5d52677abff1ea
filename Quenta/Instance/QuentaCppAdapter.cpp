#include "Quenta/QuentaCppAdapter.h"

#include <algorithm>
#include <memory>

#include "Quenta/Facets/QuentaInstanceImage.h"

namespace quenta {
namespace r0main {

namespace {

using namespace u64json;

const char* const notConnectedText =
    "Calling instance has no instId yet. instanceRegistry_registerInstance() must be called before calling Quenta "
    "functions.";

void eraseUnordered(std::vector<QuentaRequest*>& requests, std::vector<QuentaRequest*>::iterator at)
{
    *at = requests.back();
    requests.pop_back();
}

// One element of the "functions" argument of "instance_checkFunctionSupport".
struct FunctionSupportName
{
    std::string name;
};

}  // namespace

template <>
struct QuentaRecordMembers<FunctionSupportName>
{
    static const auto& list()
    {
        static const auto members = std::make_tuple(quentaMandatory("name", &FunctionSupportName::name));
        return members;
    }
};

template <>
struct QuentaRecordMembers<PluginInstantiationError>
{
    static const auto& list()
    {
        using R = PluginInstantiationError;
        static const auto members = std::make_tuple(
            quentaOptional("severity", &R::severity, ""), quentaOptional("code", &R::code, ""),
            quentaOptional("message", &R::message, ""), quentaOptional("parameterName", &R::parameterName, ""));
        return members;
    }
};

template <>
struct QuentaRecordMembers<PluginInstantiationResult>
{
    static const auto& list()
    {
        using R = PluginInstantiationResult;
        static const auto members =
            std::make_tuple(quentaMandatory("success", &R::success),
                            quentaOptional("errors", &R::errors, std::vector<PluginInstantiationError>()));
        return members;
    }
};

void QuentaPendingRequestSet::quentaHandleMessage(const uint64_t* message)
{
    if ((message[0] & c_msb8mask) != c_response)
        throw QuentaInternalError("QuentaPendingRequestSet::quentaHandleMessage() must only be called with responses.");
    const uint64_t requestId = message[1];
    bool delivered = false;
    size_t stillPending = 0;
    bool anyoneWaits = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        anyoneWaits = waiters_ != 0;
        auto match = std::find_if(requests_.begin(), requests_.end(),
                                  [requestId](QuentaRequest* request) { return request->getRequestId() == requestId; });
        delivered = match != requests_.end();
        if (delivered) {
            (*match)->setResponse(message);
            eraseUnordered(requests_, match);
        }
        stillPending = requests_.size();
    }
    if (!delivered) {
        logger_->warning("QuentaPendingRequestSet: Received response with request id 0x%016llx but no such request is "
                         "waiting for a response (numPendingRequests=%lld).\n",
                         static_cast<unsigned long long>(requestId), static_cast<long long>(stillPending));
        return;
    }
    if (anyoneWaits)
        condition_.notify_all();
}

void QuentaPendingRequestSet::insert(QuentaRequest* request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
}

void QuentaPendingRequestSet::remove(QuentaRequest* request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto match = std::find(requests_.begin(), requests_.end(), request);
    if (match != requests_.end())
        eraseUnordered(requests_, match);
}

void QuentaPendingRequestSet::waitForResponse(const QuentaRequest& request)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiters_;
    condition_.wait(lock, [&request] { return request.getResponse() != nullptr; });
    --waiters_;
}

bool QuentaCppAdapter::RequestManager::callAndPerhapsWaitForResponse(QuentaRequest& request, bool throwOnError)
{
    if (!request.getExpectsResponse()) {
        request.closeRequest();
        if (sendInterface_)
            sendInterface_->quentaHandleMessage(request.getWriter().getStart());
        return false;
    }
    if (!request.getResponse())
        send(request);
    request.decodeResponse();
    if (request.getErrorCode() == E_ok)
        return true;
    const QuentaU64JsonWriter& words = request.getWriter();
    const bool addressed = words.size() >= 3 && (words[0] >> 60) == 0xE;
    QuentaErrorExceptionRequest failure(request, logger_.getName(), logger_.getInstName(addressed ? words[2] : 0));
    if (throwOnError)
        throw failure;
    lastErrorMessage_ = failure.errorMessage();
    return false;
}

void QuentaCppAdapter::RequestManager::send(QuentaRequest& request)
{
    const uint64_t requestId = requestIdBase_ | requestCounter_.fetch_add(1);
    request.closeRequest();
    QuentaU64JsonWriter& words = request.getWriter();
    words[0] = (words[0] & ~c_msb8mask) | c_request;
    words[1] = requestId;
    request.setRequestId(requestId);
    if ((requestIdBase_ >> 32) == (QUENTA_NO_INSTANCE_ID_BASE >> 32) || !sendInterface_) {
        answerLocally(request);
        return;
    }
    pendingRequests_.insert(&request);
    try {
        sendInterface_->quentaHandleMessage(words.getStart());
    } catch (...) {
        pendingRequests_.remove(&request);
        throw;
    }
    waitForResponse(request);
}

void QuentaCppAdapter::RequestManager::answerLocally(QuentaRequest& request)
{
    QuentaReceivedRequest received(request.getWriter().getStart());
    request.setResponse(received.generateErrorResponse(E_not_connected, notConnectedText, ""));
}

void QuentaCppAdapter::RequestManager::waitForResponse(QuentaRequest& request)
{
    // The response may already be there: on the simulation thread the engine delivers a
    // request at once, and asking it to wait for a queued message would then never end.
    while (!request.getResponse()) {
        const QuentaErrorCode code =
            connection_ ? connection_->processAsyncMessages(true) : E_current_thread_does_not_have_a_message_queue;
        if (code == E_current_thread_does_not_have_a_message_queue) {
            pendingRequests_.waitForResponse(request);
        } else if (code != E_ok) {
            pendingRequests_.remove(&request);
            throw QuentaErrorException(code);
        }
    }
}

QuentaErrorCode QuentaCppAdapter::call(QuentaRequest& request)
{
    if (!manager_)
        return E_not_connected;
    manager_->callAndPerhapsWaitForResponse(request, throwOnError_);
    return request.getExpectsResponse() ? request.getErrorCode() : E_ok;
}

template <typename Result, typename WriteArguments>
QuentaErrorCode QuentaCppAdapter::callFor(const char* method, uint64_t instId, const WriteArguments& writeArguments,
                                          Result& result)
{
    QuentaRequest request;
    request.initRequest(std::string(method), instId);
    writeArguments(*request.getOpenRequest());
    const QuentaErrorCode code = call(request);
    if (code == E_ok)
        PersistPSH<QuentaU64JsonReader, Result>::persist(request.getResult(), result);
    return code;
}

namespace {

const auto noArguments = [](QuentaU64JsonWriter::Request&) {};

// The result of calls that answer none.
struct NoResult
{
};

}  // namespace

template <>
struct PersistPSH<QuentaU64JsonReader, NoResult>
{
    static void persist(QuentaU64JsonReader&, NoResult&) {}
};

QuentaErrorCode QuentaCppAdapter::instance_getProperties(uint64_t instId, std::map<std::string, QuentaValue>& properties)
{
    return callFor("instance_getProperties", instId, noArguments, properties);
}

QuentaErrorCode QuentaCppAdapter::simulationTime_get(uint64_t instId, SimulationTimeObject& time)
{
    return callFor("simulationTime_get", instId, noArguments, time);
}

QuentaErrorCode QuentaCppAdapter::instanceRegistry_getList(QuentaRequest& request, std::vector<InstanceInfo>& instances,
                                                           const std::string& prefix, bool getProperties)
{
    instances.clear();
    if (request.getWriter().size() == 0) {
        request.initRequest(std::string("instanceRegistry_getList"), 0);
        if (!prefix.empty())
            request.getOpenRequest()->member("prefix", prefix);
        if (getProperties)
            request.getOpenRequest()->member("getProperties", true);
    }
    if (!manager_)
        return E_not_connected;
    // A server that cannot list properties refuses the argument: that is no failure.
    manager_->callAndPerhapsWaitForResponse(request, throwOnError_ && !getProperties);
    QuentaErrorCode code = request.getErrorCode();
    if (code == E_ok)
        PersistPSH<QuentaU64JsonReader, std::vector<InstanceInfo>>::persist(request.getResult(), instances);
    if (!getProperties)
        return code;
    if (code != E_ok && code != E_unsupported_argument_name && throwOnError_)
        manager_->callAndPerhapsWaitForResponse(request, true);
    if (code == E_unsupported_argument_name) {
        QuentaRequest plain;
        code = instanceRegistry_getList(plain, instances, prefix, false);
    }
    if (code != E_ok || instances.empty() || !instances.front().properties.empty())
        return code;
    return fetchPropertiesOneByOne(instances);
}

QuentaErrorCode QuentaCppAdapter::fetchPropertiesOneByOne(std::vector<InstanceInfo>& instances)
{
    for (InstanceInfo& instance : instances) {
        const QuentaErrorCode code = instance_getProperties(instance.instId, instance.properties);
        if (code != E_ok)
            return code;
    }
    return E_ok;
}

QuentaErrorCode QuentaCppAdapter::instanceRegistry_getList(std::vector<InstanceInfo>& instances,
                                                           const std::string& prefix, bool getProperties)
{
    QuentaRequest request;
    return instanceRegistry_getList(request, instances, prefix, getProperties);
}

QuentaErrorCode QuentaCppAdapter::resource_getListOfResourceGroups(uint64_t instId,
                                                                   std::vector<ResourceGroupInfo>& groups)
{
    return callFor("resource_getListOfResourceGroups", instId, noArguments, groups);
}

QuentaErrorCode QuentaCppAdapter::tcpServer_getPort(uint16_t& port)
{
    uint64_t number = 0;
    const QuentaErrorCode code = callFor("tcpServer_getPort", 0, noArguments, number);
    if (code == E_ok)
        port = static_cast<uint16_t>(number);
    return code;
}

QuentaErrorCode QuentaCppAdapter::perInstanceExecution_setState(uint64_t instId, bool enable)
{
    NoResult none;
    return callFor(
        "perInstanceExecution_setState", instId,
        [enable](QuentaU64JsonWriter::Request& arguments) { arguments.member("enable", enable); }, none);
}

QuentaErrorCode QuentaCppAdapter::resource_getList(uint64_t instId, const std::string& group,
                                                   std::vector<ResourceInfo>& resources)
{
    return callFor(
        "resource_getList", instId,
        [&group](QuentaU64JsonWriter::Request& arguments) {
            if (!group.empty())
                arguments.member("group", group);
        },
        resources);
}

QuentaErrorCode QuentaCppAdapter::resource_read(uint64_t instId, const std::vector<uint64_t>& rscIds,
                                                ResourceReadResult& result)
{
    return callFor(
        "resource_read", instId, [&rscIds](QuentaU64JsonWriter::Request& arguments) { arguments.member("rscIds", rscIds); },
        result);
}

QuentaErrorCode QuentaCppAdapter::resource_getResourceInfo(uint64_t instId, const std::string& group,
                                                           const std::string& name, ResourceInfo& info)
{
    return callFor(
        "resource_getResourceInfo", instId,
        [&](QuentaU64JsonWriter::Request& arguments) {
            arguments.member("name", name);
            arguments.member("group", group);
        },
        info);
}

QuentaErrorCode QuentaCppAdapter::resource_write(QuentaRequest& request, uint64_t instId, ResourceWriteResult& result,
                                                 const std::vector<uint64_t>& rscIds,
                                                 const std::vector<uint64_t>& data,
                                                 const std::vector<std::string>* strings)
{
    if (request.getWriter().size() == 0) {
        request.initRequest(std::string("resource_write"), instId);
        QuentaU64JsonWriter::Request& arguments = *request.getOpenRequest();
        arguments.member("rscIds", rscIds);
        arguments.member("data", data);
        if (strings)
            arguments.member("strings", *strings);
    }
    const QuentaErrorCode code = call(request);
    if (code == E_ok)
        PersistPSH<QuentaU64JsonReader, ResourceWriteResult>::persist(request.getResult(), result);
    return code;
}

QuentaErrorCode QuentaCppAdapter::memory_getMemorySpaces(uint64_t instId, std::vector<MemorySpaceInfo>& spaces)
{
    return callFor("memory_getMemorySpaces", instId, noArguments, spaces);
}

QuentaErrorCode QuentaCppAdapter::image_loadDataRead(uint64_t instId, std::vector<uint8_t>& result, uint64_t tag,
                                                     uint64_t position, uint64_t size, bool end)
{
    ImageReadResult piece;
    const QuentaErrorCode code = callFor(
        "image_loadDataRead", instId,
        [&](QuentaU64JsonWriter::Request& arguments) {
            arguments.member("tag", tag);
            arguments.member("position", position);
            arguments.member("size", size);
            if (end)
                arguments.member("end", true);
        },
        piece);
    if (code == E_ok)
        result = std::move(piece.data);
    return code;
}

QuentaErrorCode QuentaCppAdapter::event_getEventSources(uint64_t instId, std::vector<EventSourceInfo>& sources)
{
    return callFor("event_getEventSources", instId, noArguments, sources);
}

QuentaErrorCode QuentaCppAdapter::event_getEventSource(uint64_t instId, EventSourceInfo& info, const std::string& name)
{
    return callFor(
        "event_getEventSource", instId, [&name](QuentaU64JsonWriter::Request& arguments) { arguments.member("name", name); },
        info);
}

QuentaErrorCode QuentaCppAdapter::eventStream_create(QuentaRequest& request, uint64_t instId, uint64_t& esId,
                                                     uint64_t evSrcId, uint64_t ecInstId,
                                                     const std::vector<std::string>* fields, const std::string& ecFunc,
                                                     bool counter, uint64_t startVal,
                                                     const EventCounterMode* counterMode, bool disable, bool stop,
                                                     bool syncEc, const QuentaValueMap* options, uint64_t minEsId,
                                                     bool isProxy)
{
    if (request.getWriter().size() == 0) {
        request.initRequest(std::string("eventStream_create"), instId);
        QuentaU64JsonWriter::Request& arguments = *request.getOpenRequest();
        arguments.member("evSrcId", evSrcId);
        arguments.member("ecInstId", ecInstId);
        if (fields)
            arguments.member("fields", *fields);
        if (!ecFunc.empty())
            arguments.member("ecFunc", ecFunc);
        if (counter)
            arguments.member("counter", true);
        if (startVal != 0)
            arguments.member("startVal", startVal);
        if (counterMode)
            arguments.member("counterMode", *counterMode);
        for (const auto& flag : {std::make_pair("disable", disable), std::make_pair("stop", stop),
                                 std::make_pair("syncEc", syncEc)})
            if (flag.second)
                arguments.member(flag.first, true);
        if (options)
            arguments.member("options", *options);
        if (minEsId != 0)
            arguments.member("minEsId", minEsId);
        if (isProxy)
            arguments.member("isProxy", true);
    }
    const QuentaErrorCode code = call(request);
    if (code == E_ok)
        request.getResult().persist(esId);
    return code;
}

QuentaErrorCode QuentaCppAdapter::eventStream_create(uint64_t instId, uint64_t& esId, uint64_t evSrcId,
                                                     uint64_t ecInstId, const std::vector<std::string>* fields,
                                                     const std::string& ecFunc, bool counter, uint64_t startVal,
                                                     const EventCounterMode* counterMode, bool disable, bool stop,
                                                     bool syncEc, const QuentaValueMap* options, uint64_t minEsId,
                                                     bool isProxy)
{
    QuentaRequest request;
    return eventStream_create(request, instId, esId, evSrcId, ecInstId, fields, ecFunc, counter, startVal,
                              counterMode, disable, stop, syncEc, options, minEsId, isProxy);
}

QuentaErrorCode QuentaCppAdapter::eventStream_destroy(uint64_t instId, uint64_t esId)
{
    NoResult none;
    return callFor(
        "eventStream_destroy", instId, [esId](QuentaU64JsonWriter::Request& arguments) { arguments.member("esId", esId); },
        none);
}

QuentaErrorCode QuentaCppAdapter::plugin_load(uint64_t instId, const std::string& path,
                                              std::vector<InstanceInfo>& factories)
{
    return callFor(
        "plugin_load", instId, [&path](QuentaU64JsonWriter::Request& arguments) { arguments.member("path", path); },
        factories);
}

QuentaErrorCode QuentaCppAdapter::instance_checkFunctionSupport(uint64_t instId,
                                                                const std::vector<std::string>& functions,
                                                                bool& supported)
{
    std::vector<FunctionSupportName> asked;
    for (const std::string& name : functions)
        asked.push_back({name});
    return callFor(
        "instance_checkFunctionSupport", instId,
        [&asked](QuentaU64JsonWriter::Request& arguments) { arguments.member("functions", asked); }, supported);
}

QuentaErrorCode QuentaCppAdapter::plugin_getInstantiationParameterInfo(uint64_t instId,
                                                                       std::vector<ResourceInfo>& parameters)
{
    return callFor("plugin_getInstantiationParameterInfo", instId, noArguments, parameters);
}

QuentaErrorCode QuentaCppAdapter::plugin_instantiate(uint64_t instId, const std::string& instName,
                                                     const std::vector<InstantiationParameterValue>& paramValues,
                                                     PluginInstantiationResult& result)
{
    return callFor(
        "plugin_instantiate", instId,
        [&](QuentaU64JsonWriter::Request& arguments) {
            arguments.member("instName", instName);
            arguments.member("paramValues", paramValues);
        },
        result);
}

}  // namespace r0main
}  // namespace quenta
