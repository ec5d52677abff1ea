// The global functions through which instances register, leave and find each other, and
// the removal of a channel with its instances.

#include <cstdio>

#include "Quenta/Core/QuentaUtils.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Quenta/QuentaGlobalInstance.h"

namespace quenta {
namespace r0main {

namespace {

const char* const UnknownIdText = "instance with this id is not registered in the instance registry";

void persistInfo(QuentaReceivedRequest& request, const InstanceInfo& info)
{
    PersistPSH<QuentaU64JsonWriter, InstanceInfo>::persist(request.startOkResponse(), info);
}

// Sends a closed response to `endpoint`; a notification gets none.
void respondTo(QuentaInterface* endpoint, QuentaReceivedRequest& request)
{
    request.closeResponse();
    if (!request.isNotification())
        endpoint->quentaHandleMessage(request.getResponseWriter().getStart());
}

}  // namespace

void QuentaGlobalInstance::answer(QuentaReceivedRequest& request)
{
    request.closeResponse();
    quentaHandleMessage(request.getResponseWriter().getStart());
}

void QuentaGlobalInstance::answerError(QuentaReceivedRequest& request, QuentaErrorCode code, const char* message)
{
    request.generateErrorResponse(code, message, "");
    answer(request);
}

void QuentaGlobalInstance::impl_instanceRegistry_registerInstance(QuentaReceivedRequest& request)
{
    std::string instName;
    bool uniquify = false;
    uint64_t channelId = 0;
    request.getArg("instName", instName);
    request.getOptionalArg("uniquify", uniquify);
    request.getArg("channelId", channelId);
    // Held until answered: the connection that asked may close meanwhile, and its
    // channel then waits for this registration instead of leaving it an endpoint that
    // is gone or an instance on a channel id that the next connection takes.
    const std::unique_ptr<impl::QuentaChannelRegistry::Delivery> held = channels_.hold(channelId);
    QuentaInterface* endpoint = held ? held->endpoint() : nullptr;
    const std::string requested = instName;
    try {
        if (!endpoint) {
            logger_.error("QuentaGlobalInstance::instanceRegistry_registerInstance(): channelId is not a valid channel\n");
            throw QuentaErrorException(E_not_connected);
        }
        const uint64_t instId = registerInstance(instName, channelId, uniquify, endpoint);
        persistInfo(request, InstanceInfo{instId, instName, {}});
    } catch (const QuentaErrorException& failure) {
        const QuentaErrorCode code = failure.getErrorCode();
        const std::string message = code == E_instance_already_registered
                                        ? "instance \"" + requested + "\" already registered and uniquify=false"
                                    : code == E_not_connected ? std::string("channelId is not a valid channel")
                                                              : std::string("failed to add instance");
        request.generateErrorResponse(code, message, "");
    }
    request.closeResponse();
    if (getLogLevel())
        logger_.quentaMessage(request.getResponseWriter().getStart());
    // Without a channel the router takes the answer to whoever asked.
    (endpoint ? endpoint : this)->quentaHandleMessage(request.getResponseWriter().getStart());
}

void QuentaGlobalInstance::impl_instanceRegistry_unregisterInstance(QuentaReceivedRequest& request)
{
    uint64_t aInstId = 0;
    request.getArg("aInstId", aInstId);
    const uint64_t time = aInstId == 1 ? 0 : getTimeForEvents(registryChanged_);
    QuentaCallbackList callbacks;
    QuentaInterface* responder = this;
    // The leaving instance's channel, held so that its endpoint outlives the answer.
    std::unique_ptr<impl::QuentaChannelRegistry::Delivery> held;
    {
        std::unique_lock<std::mutex> lock(registry_.mutex());
        if (!registry_.isRegistered(aInstId)) {
            lock.unlock();
            if (!request.isNotification())
                answerError(request, E_unknown_instance_id, UnknownIdText);
            return;
        }
        // An instance that leaves is answered on its own channel: its id is gone by then.
        if (request.getCallerInstId() == aInstId && registry_.entry(aInstId).endpoint)
            held = channels_.hold(registry_.entry(aInstId).channelId);
        if (held)
            responder = held->endpoint();
        try {
            unregisterInstanceAndGenerateEvent(aInstId, time, callbacks);
        } catch (const QuentaErrorException& failure) {
            lock.unlock();
            request.generateErrorResponse(failure.getErrorCode(), "failed to unregister instance", "");
            respondTo(responder, request);
            return;
        }
    }
    sendCallbacks(callbacks, ownInstance_.getThrowingAdapter());
    request.generateOkNullResponse();
    respondTo(responder, request);
}

void QuentaGlobalInstance::unregisterInstanceAndGenerateEvent(uint64_t instId, uint64_t timeStamp,
                                                              QuentaCallbackList& callbacks)
{
    if (getLogLevel())
        fab::printMessage(STDOUT_FILENO,
                          "QuentaGlobalInstance:unregisterInstanceAndGenerateEvent entered with aInstId=%llu\n",
                          static_cast<unsigned long long>(instId));
    const std::string name = registry_.getInstName(instId);
    registry_.release(instId);
    prepareRegistryChange("removed", instId, name, timeStamp, instId, callbacks);
    if (getLogLevel())
        fab::printMessage(STDOUT_FILENO, "QuentaGlobalInstance:unregisterInstanceAndGenerateEvent exit\n");
}

void QuentaGlobalInstance::impl_instanceRegistry_getList(QuentaReceivedRequest& request)
{
    std::string prefix;
    bool getProperties = false;
    request.getOptionalArg("prefix", prefix);
    request.getOptionalArg("getProperties", getProperties);
    std::vector<InstanceInfo> instances;
    {
        std::lock_guard<std::mutex> lock(registry_.mutex());
        for (uint64_t instId : registry_.registeredIds()) {
            std::string name = registry_.getInstName(instId);
            if (isPrefixOfHierarchicalPath(name, prefix))
                instances.push_back({instId, std::move(name), {}});
        }
    }
    for (InstanceInfo& instance : instances) {
        if (!getProperties)
            break;
        instance.properties.clear();
        const QuentaErrorCode code =
            ownInstance_.getNonThrowingAdapter().instance_getProperties(instance.instId, instance.properties);
        if (code != E_ok) {
            answerError(request, code, "error while getting properties");
            return;
        }
    }
    PersistPSH<QuentaU64JsonWriter, std::vector<InstanceInfo>>::persist(request.startOkResponse(), instances);
    answer(request);
}

void QuentaGlobalInstance::impl_instanceRegistry_getInstanceInfoByInstId(QuentaReceivedRequest& request)
{
    uint64_t aInstId = 0;
    request.getArg("aInstId", aInstId);
    std::lock_guard<std::mutex> lock(registry_.mutex());
    if (!registry_.isRegistered(aInstId)) {
        answerError(request, E_unknown_instance_id, UnknownIdText);
        return;
    }
    persistInfo(request, InstanceInfo{aInstId, registry_.getInstName(aInstId), {}});
    answer(request);
}

void QuentaGlobalInstance::impl_instanceRegistry_getInstanceInfoByName(QuentaReceivedRequest& request)
{
    std::string instName;
    request.getArg("instName", instName);
    std::lock_guard<std::mutex> lock(registry_.mutex());
    uint64_t instId = 0;
    if (!registry_.findName(instName, instId)) {
        answerError(request, E_unknown_instance_name,
                    "instance with this name is not registered in the instance registry");
        return;
    }
    persistInfo(request, InstanceInfo{instId, instName, {}});
    answer(request);
}

void QuentaGlobalInstance::unregisterChannel(uint64_t channelId)
{
    // First, so that a registration still on its way cannot add to what is collected.
    channels_.close(channelId);
    std::vector<uint64_t> instances;
    {
        std::lock_guard<std::mutex> lock(registry_.mutex());
        instances = registry_.registeredIds(channelId);
    }
    for (uint64_t instId : instances) {
        QuentaRequest request;
        request.initRequest(std::string("instanceRegistry_unregisterInstance"), 0);
        request.getOpenRequest()->member("aInstId", instId);
        // A channel goes with its peer, also once the simulation has ended and its thread
        // takes no more requests: the instances then leave without an event, as no one is
        // left to tell.
        if (ownInstance_.getNonThrowingAdapter().call(request) != E_ok) {
            std::lock_guard<std::mutex> lock(registry_.mutex());
            if (registry_.isRegistered(instId))
                registry_.release(instId);
        }
    }
    if (!channels_.remove(channelId))
        throw QuentaErrorException(E_index_out_of_range);
}

}  // namespace r0main
}  // namespace quenta
