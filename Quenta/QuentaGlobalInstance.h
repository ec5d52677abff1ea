#pragma once

// The process's debug-server global instance, instance 0 "framework.GlobalInstance": the
// router every message of the process passes through, the channels it delivers to, the
// registry of all instances and the global functions that manage them. The simulation
// engine creates the one of the process and may install itself as the proxy that takes
// deliveries onto the simulation thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"
#include "Quenta/QuentaConnectionInterface.h"
#include "Quenta/Server/QuentaChannelRegistry.h"
#include "Quenta/Server/QuentaInstanceRegistry.h"
#include "Quenta/Server/QuentaPlugins.h"

namespace quenta {
namespace impl {
class QuentaServiceClient;
class QuentaTcpServer;
}  // namespace impl

namespace r0main {

class QuentaGlobalInstance : public QuentaInterface, public QuentaConnectionInterface
{
public:
    using InstanceRegistryEntry = impl::QuentaInstanceRegistry::InstanceRegistryEntry;
    // Takes a message and its severity level ("DEBUG", "INFO", "WARNING", "ERROR",
    // "FATAL_ERROR") to the simulation's reporting.
    using LogMessageHandler = std::function<QuentaErrorCode(const std::string&, const std::string&)>;

    QuentaGlobalInstance();
    QuentaGlobalInstance(const QuentaGlobalInstance&) = delete;
    QuentaGlobalInstance& operator=(const QuentaGlobalInstance&) = delete;
    ~QuentaGlobalInstance() override;

    // Routing: to the channel of the instance in word 2, through the proxy.
    void quentaHandleMessage(const uint64_t* message) override;
    uint64_t registerQuentaInterfaceChannel(QuentaInterface* endpoint) override;
    // Unregisters the channel's instances, lowest id first, then frees the channel id;
    // E_index_out_of_range when it names no channel.
    void unregisterQuentaInterfaceChannel(uint64_t channelId) override;
    QuentaErrorCode processAsyncMessages(bool waitForMessage) override;
    QuentaInterface* getQuentaInterface() override { return this; }
    // Null restores delivery on the sending thread.
    void setQuentaProxyInterface(QuentaProxyInterface* proxy) override;
    QuentaProxyInterface* getQuentaProxyInterface() const { return proxy_.load(std::memory_order_acquire); }

    // A channel of C code; instances registering on it first take `origin` over.
    uint64_t registerChannel(const QuentaC_CommunicationChannel* channel, const std::string& origin);
    void unregisterChannel(uint64_t channelId);

    // Registers under `instName`, made unique in place with `uniquify`;
    // E_instance_already_registered when it is taken otherwise.
    uint64_t registerInstance(std::string& instName, uint64_t channelId, bool uniquify, QuentaInterface* endpoint);
    // Stores an entry without looking at the name or announcing it; the caller holds the
    // registry lock.
    uint64_t addNewInstance(const std::string& instName, uint64_t channelId, QuentaInterface* endpoint);
    // Empty for an id that is not registered; without the registry lock.
    std::string getInstName(uint64_t instId) const { return registry_.getInstName(instId); }
    // The registered instances whose entries carry `origin`, in ascending id.
    std::vector<InstanceInfo> getInstancesOfOrigin(const std::string& origin);

    void setLogLevel(unsigned level);
    unsigned getLogLevel() const { return logLevel_.load(std::memory_order_relaxed); }
    // Emits "QUENTA_LOG_MESSAGE", stamped 0, to its subscribers.
    void emitLogMessage(const std::string& message, const std::string& severityLevel);
    // Null removes the handler.
    void setLogMessageHandler(LogMessageHandler handler);
    QuentaInstanceEvent& getEventFacet() { return eventFacet_; }

    // The global functions.
    void impl_instanceRegistry_registerInstance(QuentaReceivedRequest& request);
    void impl_instanceRegistry_unregisterInstance(QuentaReceivedRequest& request);
    void impl_instanceRegistry_getList(QuentaReceivedRequest& request);
    void impl_instanceRegistry_getInstanceInfoByInstId(QuentaReceivedRequest& request);
    void impl_instanceRegistry_getInstanceInfoByName(QuentaReceivedRequest& request);
    void impl_perInstanceExecution_setStateAll(QuentaReceivedRequest& request);
    void impl_perInstanceExecution_getStateAll(QuentaReceivedRequest& request);
    void impl_logger_logMessage(QuentaReceivedRequest& request);

    // The stream-creation delegate of the four global event sources.
    QuentaErrorCode createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                      const std::vector<std::string>& fields);

    void impl_tcpServer_start(QuentaReceivedRequest& request);
    void impl_tcpServer_stop(QuentaReceivedRequest& request);
    void impl_tcpServer_getPort(QuentaReceivedRequest& request);
    void impl_plugin_load(QuentaReceivedRequest& request);
    void impl_service_connect(QuentaReceivedRequest& request);
    void impl_service_disconnect(QuentaReceivedRequest& request);

    // Destroy the TCP server or the service client without a request.
    void stopServer();
    void stopClient();
    // Opens the library at `path` and runs its entry point; throws on failure.
    void loadPlugin(const std::string& path);

private:
    // Delivers at once on the sending thread.
    class DefaultQuentaProxyInterface : public QuentaProxyInterface
    {
    public:
        void quentaHandleMessageInProxy(QuentaInterface* target, uint64_t instId, const uint64_t* message) override;
        QuentaErrorCode processAsyncMessagesInProxy(bool waitForMessage) override;
    };

    void answerUnknownDestination(const uint64_t* message, uint64_t instId);
    void registerGlobalFunctions();
    // Sends a response built on `request` through the router; a notification's too.
    void answer(QuentaReceivedRequest& request);
    void answerError(QuentaReceivedRequest& request, QuentaErrorCode code, const char* message);
    // Runs `body`; true when it succeeds. A debug-server error is answered with its code
    // and message, anything else with E_internal_error and `otherwise`.
    template <typename Body>
    bool answerFailureOf(QuentaReceivedRequest& request, const char* otherwise, Body body)
    {
        try {
            body();
            return true;
        } catch (const QuentaErrorException& failure) {
            answerError(request, failure.getErrorCode(), failure.getMessage().c_str());
        } catch (...) {
            answerError(request, E_internal_error, otherwise);
        }
        return false;
    }
    void unregisterInstanceAndGenerateEvent(uint64_t instId, uint64_t timeStamp, QuentaCallbackList& callbacks);
    void fetchProperties(std::vector<InstanceInfo>& instances, QuentaReceivedRequest& request, bool& failed);

    void initGlobalEventSources();
    // The simulation engine's tick count; 0 when it cannot tell or nobody listens to `registry`.
    uint64_t getTimeForEvents(QuentaEventRegistry& registry);
    // Registry-change announcements: the callbacks of the subscribed streams, prepared
    // under the event lock leaving out the streams of `leaveOut` ("removed" ones also
    // where the streams' filters would suppress them), and sent after it.
    void prepareRegistryChange(const char* change, uint64_t instId, const std::string& name, uint64_t time,
                               uint64_t leaveOut, QuentaCallbackList& callbacks);
    void sendCallbacks(QuentaCallbackList& callbacks, QuentaCppAdapter& adapter);
    // An event without fields to every enabled stream of `registry`.
    void emitShutdownEvent(QuentaEventRegistry& registry, uint64_t time);
    // Destroys a server taken out of its slot; on its own events thread only once that
    // thread has left its pass.
    void retireServer(std::unique_ptr<impl::QuentaTcpServer> server);

    QuentaInstance ownInstance_;
    QuentaInstanceEvent eventFacet_;
    // One lock for the four global registries: streams join and leave from the thread
    // that serves instance 0, events come from any thread that registers or reports.
    std::recursive_mutex eventsMutex_;
    // Destroyed in reverse: log message, shutdown leave, shutdown enter, registry changed.
    QuentaEventRegistry registryChanged_{&eventsMutex_};
    QuentaEventRegistry shutdownEnter_{&eventsMutex_};
    QuentaEventRegistry shutdownLeave_{&eventsMutex_};
    QuentaEventRegistry logMessage_{&eventsMutex_};
    impl::QuentaInstanceRegistry registry_;
    std::atomic<unsigned> logLevel_{0};
    QuentaLogger logger_;
    // The two slots, under a lock of their own.
    std::mutex slotLock_;
    std::unique_ptr<impl::QuentaTcpServer> tcpServer_;
    std::unique_ptr<impl::QuentaServiceClient> serviceClient_;
    // Destroys a server stopped from its own events thread.
    std::thread serverRetirement_;
    impl::QuentaChannelRegistry channels_;
    impl::QuentaPluginTable plugins_;
    DefaultQuentaProxyInterface defaultProxy_;
    std::atomic<QuentaProxyInterface*> proxy_;
    LogMessageHandler logMessageHandler_;
    std::mutex logMessageHandlerMutex_;
};

}  // namespace r0main
}  // namespace quenta
