// Construction and destruction of the global instance, the router and its channels, and
// registration in the instance registry.

#include "Quenta/QuentaGlobalInstance.h"

#include <cstdio>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Server/QuentaReleaseVersion.h"
#include "Quenta/Transport/QuentaServiceClient.h"
#include "Quenta/Transport/QuentaTcpServer.h"

namespace quenta {
namespace r0main {

namespace {

const char* const GlobalInstanceName = "framework.GlobalInstance";

const QuentaFunctionRow<QuentaGlobalInstance> globalFunctions[] = {
    {"instanceRegistry_registerInstance", &QuentaGlobalInstance::impl_instanceRegistry_registerInstance},
    {"instanceRegistry_unregisterInstance", &QuentaGlobalInstance::impl_instanceRegistry_unregisterInstance},
    {"instanceRegistry_getList", &QuentaGlobalInstance::impl_instanceRegistry_getList},
    {"instanceRegistry_getInstanceInfoByInstId", &QuentaGlobalInstance::impl_instanceRegistry_getInstanceInfoByInstId},
    {"instanceRegistry_getInstanceInfoByName", &QuentaGlobalInstance::impl_instanceRegistry_getInstanceInfoByName},
    {"perInstanceExecution_setStateAll", &QuentaGlobalInstance::impl_perInstanceExecution_setStateAll},
    {"perInstanceExecution_getStateAll", &QuentaGlobalInstance::impl_perInstanceExecution_getStateAll},
    {"logger_logMessage", &QuentaGlobalInstance::impl_logger_logMessage},
    {"tcpServer_start", &QuentaGlobalInstance::impl_tcpServer_start},
    {"tcpServer_stop", &QuentaGlobalInstance::impl_tcpServer_stop},
    {"tcpServer_getPort", &QuentaGlobalInstance::impl_tcpServer_getPort},
    {"plugin_load", &QuentaGlobalInstance::impl_plugin_load},
    {"service_connect", &QuentaGlobalInstance::impl_service_connect},
    {"service_disconnect", &QuentaGlobalInstance::impl_service_disconnect},
};

constexpr uint64_t MessageTag = 0xE;
// Header, request id and destination.
constexpr uint64_t RoutedWords = 3;

}  // namespace

void QuentaGlobalInstance::DefaultQuentaProxyInterface::quentaHandleMessageInProxy(QuentaInterface* target, uint64_t,
                                                                                   const uint64_t* message)
{
    target->quentaHandleMessage(message);
}

QuentaErrorCode QuentaGlobalInstance::DefaultQuentaProxyInterface::processAsyncMessagesInProxy(bool)
{
    return E_current_thread_does_not_have_a_message_queue;
}

QuentaGlobalInstance::QuentaGlobalInstance()
    : ownInstance_(nullptr, std::string(), QuentaInstance::THROW_ON_ERROR), logger_("QuentaGI"), proxy_(&defaultProxy_)
{
    ownInstance_.setIdentity(0, GlobalInstanceName);
    QuentaValueMap& properties = ownInstance_.properties();
    properties["instName"] = QuentaValue(std::string(GlobalInstanceName));
    properties["instId"] = QuentaValue(uint64_t(0));
    setLogLevel(static_cast<uint32_t>(getEnvU64("QUENTA_GLOBAL_INSTANCE_LOG_MESSAGES", 0)));
    logger_.setInstanceNameFunction([this](uint64_t instId) { return registry_.getInstName(instId); });
    ownInstance_.setConnectionInterface(this);
    const uint64_t channelId = registerQuentaInterfaceChannel(&ownInstance_.getFunctionDecoder());
    uint64_t instId = 0;
    {
        std::lock_guard<std::mutex> lock(registry_.mutex());
        instId = addNewInstance(GlobalInstanceName, channelId, &ownInstance_.getFunctionDecoder());
        registry_.extendTo(2);
    }
    ownInstance_.setIdentity(instId, GlobalInstanceName);
    ownInstance_.getRequestManager().setRequestIdBase(instId << 32);
    properties["version"] = QuentaValue(quentaReleaseVersion());
    properties["componentName"] = QuentaValue(std::string("QuentaGlobalInstance"));
    initGlobalEventSources();
    registerGlobalFunctions();
}

// After the shut-down events the server and the client close their connections while
// the channels exist; the members then go in reverse order: the plug-in libraries, the
// channels with their entries, the registry (still registered instances hear nothing),
// the global event registries (disabling what is left in them), the event facet, the own
// instance.
QuentaGlobalInstance::~QuentaGlobalInstance()
{
    const uint64_t time = getTimeForEvents(shutdownEnter_.empty() ? shutdownLeave_ : shutdownEnter_);
    emitShutdownEvent(shutdownEnter_, time);
    emitShutdownEvent(shutdownLeave_, time);
    stopServer();
    stopClient();
    setLogMessageHandler(nullptr);
}

void QuentaGlobalInstance::registerGlobalFunctions()
{
    ownInstance_.getFunctionDecoder().registerFunctions(this, globalFunctions, "QuentaGlobalInstance");
}

void QuentaGlobalInstance::setLogLevel(unsigned level)
{
    logLevel_.store(level, std::memory_order_relaxed);
    logger_.setFlags(level);
}

void QuentaGlobalInstance::quentaHandleMessage(const uint64_t* message)
{
    if (getLogLevel())
        logger_.quentaMessage(message);
    if ((message[0] >> 60) != MessageTag || (message[0] & u64json::c_msg_max) < RoutedWords)
        throw QuentaErrorException(E_u64json_encoding_error);
    const uint64_t instId = message[2];
    const uint64_t channelId = registry_.getChannelId(instId);
    if (channelId == impl::QUENTA_NO_CHANNEL) {
        answerUnknownDestination(message, instId);
        return;
    }
    QuentaProxyInterface* proxy = proxy_.load(std::memory_order_acquire);
    const impl::QuentaChannelRegistry::Delivery delivery = channels_.route(channelId);
    proxy->quentaHandleMessageInProxy(delivery.endpoint(), instId, message);
}

void QuentaGlobalInstance::answerUnknownDestination(const uint64_t* message, uint64_t instId)
{
    logger_.error("QuentaGlobalInstance::quentaHandleMessage(): unknown instance id %llu\n",
                  static_cast<unsigned long long>(instId));
    if ((message[0] & u64json::c_msb8mask) != u64json::c_request)
        return;
    QuentaReceivedRequest request(message);
    quentaHandleMessage(request.generateErrorResponse(
        E_unknown_instance_id, "unknown instance id in quentaHandleMessage(), instance id not registered in instance registry",
        ""));
}

uint64_t QuentaGlobalInstance::registerQuentaInterfaceChannel(QuentaInterface* endpoint)
{
    return channels_.add(std::unique_ptr<impl::QuentaChannelRegistry::ChannelEntry>(
        new impl::QuentaChannelRegistry::QuentaInterfaceChannel(endpoint)));
}

uint64_t QuentaGlobalInstance::registerChannel(const QuentaC_CommunicationChannel* channel,
                                               const std::string& origin)
{
    const uint64_t channelId = channels_.add(
        std::unique_ptr<impl::QuentaChannelRegistry::ChannelEntry>(new impl::QuentaChannelRegistry::QuentaCChannel(*channel)));
    channels_.setOrigin(channelId, origin);
    return channelId;
}

void QuentaGlobalInstance::unregisterQuentaInterfaceChannel(uint64_t channelId)
{
    unregisterChannel(channelId);
}

QuentaErrorCode QuentaGlobalInstance::processAsyncMessages(bool waitForMessage)
{
    return proxy_.load(std::memory_order_acquire)->processAsyncMessagesInProxy(waitForMessage);
}

void QuentaGlobalInstance::setQuentaProxyInterface(QuentaProxyInterface* proxy)
{
    proxy_.store(proxy ? proxy : &defaultProxy_, std::memory_order_release);
}

uint64_t QuentaGlobalInstance::registerInstance(std::string& instName, uint64_t channelId, bool uniquify,
                                                QuentaInterface* endpoint)
{
    const uint64_t time = getTimeForEvents(registryChanged_);
    QuentaCallbackList callbacks;
    uint64_t instId = 0;
    {
        std::lock_guard<std::mutex> lock(registry_.mutex());
        if (!channels_.acceptsInstances(channelId))
            throw QuentaErrorException(E_not_connected);
        instName = registry_.chooseName(instName, uniquify);
        instId = addNewInstance(instName, channelId, endpoint);
        prepareRegistryChange("added", instId, instName, time, impl::QUENTA_NO_CHANNEL, callbacks);
    }
    sendCallbacks(callbacks, ownInstance_.getNonThrowingAdapter());
    return instId;
}

uint64_t QuentaGlobalInstance::addNewInstance(const std::string& instName, uint64_t channelId,
                                              QuentaInterface* endpoint)
{
    const uint64_t instId = registry_.addNewInstance(instName, channelId, endpoint, channels_);
    if (getLogLevel())
        fab::printMessage(STDOUT_FILENO, "QuentaGlobalInstance: registered new instance '%s' with instId=%llu\n",
                          instName.c_str(), static_cast<unsigned long long>(instId));
    return instId;
}

std::vector<InstanceInfo> QuentaGlobalInstance::getInstancesOfOrigin(const std::string& origin)
{
    std::vector<InstanceInfo> instances;
    std::lock_guard<std::mutex> lock(registry_.mutex());
    for (uint64_t instId : registry_.registeredIds())
        if (registry_.entry(instId).origin == origin)
            instances.push_back({instId, registry_.getInstName(instId), {}});
    return instances;
}

void QuentaGlobalInstance::sendCallbacks(QuentaCallbackList& callbacks, QuentaCppAdapter& adapter)
{
    for (std::unique_ptr<QuentaRequest>& callback : callbacks)
        adapter.call(*callback);
}

}  // namespace r0main
}  // namespace quenta
