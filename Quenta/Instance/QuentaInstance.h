#pragma once

// The object through which one component, plug-in or framework object takes part in the
// debug server, as server and as client. As a server its function decoder receives the
// messages addressed to its instance id and calls the functions registered on it; as a
// client it calls other instances through two adapters over one request manager, one
// that throws error responses and one that returns their codes. It registers under a
// hierarchical name with the global instance and unregisters when it is destroyed.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Core/QuentaValue.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"
#include "Quenta/Instance/QuentaEventSourceInfo.h"
#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaFunctionDescriptions.h"
#include "Quenta/Instance/QuentaInstanceBuilder.h"
#include "Quenta/QuentaConnectionInterface.h"
#include "Quenta/QuentaCppAdapter.h"

namespace quenta {
namespace r0main {

class QuentaInstanceEvent;

// The truth of a value: numbers when not 0, strings read as boolean words, arrays,
// objects and lists when not empty, messages always; null is false.
bool quentaValueTruth(const QuentaValue& value);

// What a context supplies to build an instance.
struct QuentaInstantiationContext
{
    QuentaConnectionInterface* connectionInterface = nullptr;
    std::string instanceNamePrefix;
    std::string instanceName;
    uint64_t flags = 0;
};

// The answer of "instance_ping2".
struct PingResult
{
    QuentaValue payload;
    uint64_t seqNr = QUENTA_UINT64_MAX;
    uint64_t recursive = QUENTA_UINT64_MAX;
    uint64_t numCallsOk = QUENTA_UINT64_MAX;
    std::vector<uint64_t> errors;
};

template <>
struct QuentaRecordMembers<PingResult>
{
    static const auto& list()
    {
        using R = PingResult;
        static const auto members = std::make_tuple(
            quentaOptional("payload", &R::payload, QuentaValue()),
            quentaOptional("seqNr", &R::seqNr, QUENTA_UINT64_MAX),
            quentaOptional("recursive", &R::recursive, QUENTA_UINT64_MAX),
            quentaOptional("numCallsOk", &R::numCallsOk, QUENTA_UINT64_MAX),
            quentaOptional("errors", &R::errors, std::vector<uint64_t>()));
        return members;
    }
};

class QuentaInstance
{
public:
    static constexpr uint64_t UNIQUIFY = 1;
    static constexpr uint64_t THROW_ON_ERROR = 2;
    static constexpr uint64_t DEFAULT_FLAGS = THROW_ON_ERROR;
    static constexpr bool SYNCHRONOUS = true;

    // The owner's callback of an event: (esId, fields, time, sInstId, syncEc, error text).
    using EventCallback = std::function<QuentaErrorCode(uint64_t, const QuentaValueMap&, uint64_t, uint64_t, bool,
                                                        std::string&)>;

    // Registers under `instName` when there is a connection and the name is not empty.
    explicit QuentaInstance(QuentaConnectionInterface* connectionInterface = nullptr,
                            const std::string& instName = std::string(), uint64_t flags = DEFAULT_FLAGS);
    explicit QuentaInstance(QuentaInstantiationContext* context);
    QuentaInstance(const QuentaInstance&) = delete;
    QuentaInstance& operator=(const QuentaInstance&) = delete;
    ~QuentaInstance();

    QuentaErrorCode registerInstance(const std::string& instName, uint64_t flags);
    // E_internal_error when not registered.
    QuentaErrorCode unregisterInstance();
    void setConnectionInterface(QuentaConnectionInterface* connectionInterface);
    void processAsyncRequests();

    QuentaFunctionDecoder& getFunctionDecoder() { return functionDecoder_; }
    QuentaCppAdapter::RequestManager& getRequestManager() { return requestManager_; }
    // The adapters the owner calls through: the active one (as the registration flags
    // chose), the throwing one and the one that returns codes.
    QuentaCppAdapter& getAdapter() { return overridingAdapter_ ? *overridingAdapter_ : *activeAdapter_; }
    QuentaCppAdapter& getThrowingAdapter() { return overridingAdapter_ ? *overridingAdapter_ : throwingAdapter_; }
    QuentaCppAdapter& getNonThrowingAdapter()
    {
        return overridingAdapter_ ? *overridingAdapter_ : nonThrowingAdapter_;
    }
    // Lets the owner's calls through all three go to another server; null restores the
    // instance's own. The instance's own calls are not affected.
    void setAdapter(QuentaCppAdapter* adapter) { overridingAdapter_ = adapter; }

    // The id and name of an instance that the registry stores directly, without a registration.
    void setIdentity(uint64_t instId, const std::string& instName)
    {
        ownInfo_.instId = instId;
        ownInfo_.instName = instName;
        logger_.setName(instName);
    }
    uint64_t getInstId() const { return ownInfo_.instId; }
    const std::string& getInstName() const { return ownInfo_.instName; }
    bool isRegistered() const { return registered_; }
    uint64_t getChannelId() const { return channelId_; }
    QuentaInterface* getSendingInterface() const { return sendingInterface_; }
    QuentaLogger& getLogger() { return logger_; }
    QuentaValueMap& properties()
    {
        completeProperties();
        return properties_;
    }
    // `fill` adds to the properties when they are next read, here or by a client: hundreds
    // of instances are made at start and few are ever asked, so an owner's properties
    // wait in the form that costs least. A fill still pending runs first.
    void setPropertiesFill(std::function<void(QuentaValueMap&)> fill);
    bool hasAdapterMark() const { return adapterMark_; }
    void setAdapterMark() { adapterMark_ = true; }

    QuentaInstanceBuilder* getBuilder();
    void setEventHandler(QuentaInstanceEvent* handler) { eventHandler_ = handler; }
    QuentaInstanceEvent* getEventHandler() const { return eventHandler_; }
    void notifyStateChanged() {}
    void setPendingSyncStepResponse(uint64_t requestId, uint64_t evBufId);

    // Publishes `object` as "instance_getCppInterface<name>".
    template <typename T>
    void registerCppInterface(const std::string& name, T* object, const std::string& description);

    // Event callbacks answered by this instance under `name`, which begins with "ec_".
    void registerEventCallback(const std::string& name, EventCallback callback, const std::string& description);
    void unregisterEventCallback(const std::string& name);

    // Subscriptions by event pattern ("INST(PC)", "*.INST"): one stream per matched source, each delivered
    // to `callback` through a callback function "ec_i<instId><source>" of this instance.
    using EnableEventCallback = std::function<void(const EventStreamInfo&, QuentaReceivedRequest&)>;
    struct EnableEventCallbackInfo
    {
        EventStreamInfo stream;  // as created, with its esId and ecFunc
        EnableEventCallback callback;
    };
    void enableEvent(const std::string& spec, EnableEventCallback callback, bool syncEc = false);
    void enableEvent(const std::string& spec, const std::function<void()>& callback, bool syncEc = false);
    // Destroys every stream enableEvent made on the sources `spec` names.
    void disableEvent(const std::string& spec);

    void setCallback_QUENTA_SIMULATION_TIME_EVENT(EventCallback callback);
    void setCallback_QUENTA_SHUTDOWN_LEAVE(EventCallback callback);
    void addCallback_QUENTA_INSTANCE_REGISTRY_CHANGED(EventCallback callback);
    // The same for a facet's member, a failure logged on `logger` as a warning naming what
    // the facet then cannot do by itself (`lostDuty`, as "remove breakpoints").
    template <typename Facet>
    void subscribeFacetToRegistryChanges(Facet* facet,
                                         QuentaErrorCode (Facet::*member)(uint64_t, const QuentaValueMap&, uint64_t,
                                                                          uint64_t, bool, std::string&),
                                         QuentaLogger& logger, const char* lostDuty)
    {
        subscribeToRegistryChanges(
            [facet, member](uint64_t esId, const QuentaValueMap& fields, uint64_t time, uint64_t sInstId, bool syncEc,
                            std::string& errorMessage) {
                return (facet->*member)(esId, fields, time, sInstId, syncEc, errorMessage);
            },
            logger, lostDuty);
    }
    void subscribeToRegistryChanges(EventCallback callback, QuentaLogger& logger, const char* lostDuty);
    void enableSimulationTimeEvents();
    void enableShutdownLeaveEvents();
    void enableInstanceRegistryChangedEvent();

    bool simulationTimeIsRunning();
    void simulationTimeRun();
    void simulationTimeStop();
    bool simulationTimeRunUntilStop(double timeoutSeconds);
    void simulationTimeWaitForRunning();
    bool simulationTimeWaitForStop(double timeoutSeconds);
    void simulationTimeClearGotRunning();
    void simulationTimeDisableEvents();

    // What this instance learnt of another one, fetched on first use.
    struct InstanceMetaInfo
    {
        std::map<std::string, uint64_t> rscIdByName;  // every name a resource is found under
        std::map<std::string, uint64_t> rscIdBySpec;  // lookup texts already resolved
        std::vector<ResourceGroupInfo> resourceGroupInfos;
        std::vector<ResourceInfo> resourceInfos;
        std::map<uint64_t, size_t> resourceIdToIndex;
        std::vector<MemorySpaceInfo> memorySpaceInfos;
        std::vector<EventSourceInfo> eventSourceInfos;
        bool eventSourcesFetched = false;
    };

    // Other instances, by id or by a filter of their names. References into the cache
    // stay valid until it changes or is cleared.
    const InstanceInfo& getInstanceInfo(uint64_t instId);
    const std::vector<InstanceInfo>& getInstanceList();
    std::vector<InstanceInfo> findInstanceInfos(const std::string& filter);
    // Exactly one match; E_unknown_instance_name otherwise.
    InstanceInfo getInstanceInfo(const std::string& instName);
    uint64_t getInstanceId(const std::string& instName);
    // Never throws: a name made of the id for an instance the registry does not know.
    std::string getInstanceName(uint64_t instId);
    // The cached name, empty when none; never fetches.
    std::string lookupInstanceNameLocal(uint64_t instId) const;

    // Resources of other instances, by id or by a lookup text: a name, "tag:" or "crn:"
    // keys, group-qualified names, "rscId:" and wildcard patterns.
    InstanceMetaInfo& getResourceMetaInfo(uint64_t instId);
    const std::vector<ResourceGroupInfo>& getResourceGroups(uint64_t instId);
    const std::vector<ResourceInfo>& getResourceInfos(uint64_t instId);
    const ResourceInfo& getResourceInfo(uint64_t instId, uint64_t rscId);
    uint64_t getResourceId(uint64_t instId, const std::string& resourceSpec);
    const ResourceInfo& getResourceInfo(uint64_t instId, const std::string& resourceSpec);
    uint64_t resourceRead(uint64_t instId, const std::string& resourceSpec);
    std::string resourceReadStr(uint64_t instId, const std::string& resourceSpec);
    void resourceWrite(uint64_t instId, const std::string& resourceSpec, uint64_t value);
    void resourceWriteStr(uint64_t instId, const std::string& resourceSpec, const std::string& valueText);

    // Memory spaces of other instances, by canonical number or by name, "cmn:" or "id:".
    InstanceMetaInfo& getMemoryMetaInfo(uint64_t instId);
    const std::vector<MemorySpaceInfo>& getMemorySpaceInfos(uint64_t instId);
    const MemorySpaceInfo& getMemorySpaceInfo(uint64_t instId, uint64_t canonicalMsn);
    uint64_t getMemorySpaceId(uint64_t instId, uint64_t canonicalMsn);
    const MemorySpaceInfo& getMemorySpaceInfo(uint64_t instId, const std::string& spaceSpec);
    uint64_t getMemorySpaceId(uint64_t instId, const std::string& spaceSpec);

    // Event sources of other instances; those of all instances carry their owners.
    InstanceMetaInfo& getEventSourceMetaInfo(uint64_t instId);
    const std::vector<EventSourceInfo>& getEventSourceInfosOfAllInstances();
    std::vector<EventSourceInfo> findEventSources(const std::string& filter);

    // The entry of `instId`, made empty when missing.
    InstanceMetaInfo& getInstanceMetaInfo(uint64_t instId);
    // Empties the whole cache; every reference handed out before is invalid.
    void clearCachedMetaInfo();

    // Event patterns ("*.INST(PC+DISASS):~*UTLB*"): one record per matched source.
    // `instId` is the instance whose sources may be named without an instance prefix.
    void findEventSourcesAndFields(const std::string& spec, std::vector<EventStreamInfo>& streams, uint64_t instId);
    std::vector<EventStreamInfo> findEventSourcesAndFields(const std::string& spec, uint64_t instId);
    void expandWildcardsInEventStreamInfos(std::vector<EventStreamInfo>& streams, uint64_t instId);

    // The instance's own functions.
    void impl_instance_getProperties(QuentaReceivedRequest& request);
    void impl_instance_ping(QuentaReceivedRequest& request);
    void impl_instance_ping2(QuentaReceivedRequest& request);
    void impl_instance_getCppInterface(QuentaReceivedRequest& request);
    void impl_eventCallback(QuentaReceivedRequest& request);
    void impl_enableEventCallback(QuentaReceivedRequest& request);

    QuentaErrorCode impl_ec_QuentaInstance_QUENTA_SHUTDOWN_LEAVE(uint64_t esId, const QuentaValueMap& fields,
                                                                 uint64_t time, uint64_t sInstId, bool syncEc,
                                                                 std::string& errorMessage);
    QuentaErrorCode impl_ec_QuentaInstance_QUENTA_SIMULATION_TIME_EVENT(uint64_t esId, const QuentaValueMap& fields,
                                                                        uint64_t time, uint64_t sInstId, bool syncEc,
                                                                        std::string& errorMessage);
    QuentaErrorCode impl_ec_QuentaInstance_QUENTA_INSTANCE_REGISTRY_CHANGED(uint64_t esId,
                                                                            const QuentaValueMap& fields,
                                                                            uint64_t time, uint64_t sInstId,
                                                                            bool syncEc, std::string& errorMessage);

private:
    // One standard notification the instance subscribes to.
    struct StandardSubscription
    {
        const char* source;
        uint64_t sourceInstId;
        bool allFields;
        uint64_t esId;
    };
    // A request one thread is serving, linked to the one it serves it within: each thread
    // keeps its own chain, as an instance may be served on several threads at once.
    struct RequestInProgress
    {
        QuentaInstance* instance;
        QuentaReceivedRequest* request;
        bool answered;
        RequestInProgress* outer;
    };
    // The calling thread's innermost request in progress.
    static thread_local RequestInProgress* innermostRequest_;

    void fillInstanceList();
    // The resource whose key or group-qualified key matches the pattern; E_unknown_resource_name
    // when two different ones do.
    bool findResourceByPattern(uint64_t instId, const std::string& pattern, uint64_t& rscId);
    uint64_t fetchResourceInfo(uint64_t instId, const std::string& resourceSpec);
    ResourceReadResult readOneResource(uint64_t instId, const std::string& resourceSpec, uint64_t& rscId);
    void writeOneResource(uint64_t instId, uint64_t rscId, const std::vector<uint64_t>& data,
                          const std::vector<std::string>* strings);

    void init(QuentaConnectionInterface* connectionInterface, const std::string& instName, uint64_t flags);
    void completeProperties();
    void putRegistrationProperties();
    // The owner's callback of that name, or the instance's own for a standard notification.
    EventCallback eventCallbackOf(const std::string& method);
    void connect(QuentaConnectionInterface* connectionInterface);
    void subscribe(StandardSubscription& subscription);
    void destroyStream(StandardSubscription& subscription);
    // Whether a standard callback comes from the instance's own stream of that source.
    bool isOwnStream(const StandardSubscription& subscription, uint64_t esId, uint64_t sInstId) const;
    // Answers the calling thread's requests in progress to this instance.
    void answerRequestsInProgress();
    // Runs `call` with the request on the calling thread's chain of requests in progress:
    // false when it was answered early; an exception is printed after `exceptionText` and thrown on.
    bool runInProgress(QuentaReceivedRequest& request, const std::string& exceptionText,
                       const std::function<void()>& call);
    void requestSimulationTime(const char* method);

    QuentaFunctionDecoder functionDecoder_;
    QuentaLogger logger_;
    QuentaCppAdapter::RequestManager requestManager_;
    QuentaCppAdapter throwingAdapter_;
    QuentaCppAdapter nonThrowingAdapter_;
    QuentaCppAdapter* activeAdapter_;
    QuentaCppAdapter* overridingAdapter_ = nullptr;
    QuentaConnectionInterface* connectionInterface_ = nullptr;
    QuentaInterface* sendingInterface_ = nullptr;
    InstanceInfo ownInfo_;
    bool registered_ = false;
    bool adapterMark_ = false;
    uint64_t channelId_ = QUENTA_UINT64_MAX;
    // The standard properties, the registration's among them, are made when first read.
    QuentaValueMap properties_;
    bool propertiesMade_ = false;
    bool everRegistered_ = false;
    std::function<void(QuentaValueMap&)> propertiesFill_;
    std::map<std::string, EventCallback> eventCallbacks_;
    std::map<std::string, std::shared_ptr<EnableEventCallbackInfo>> enabledEventCallbacks_;
    std::unique_ptr<QuentaInstanceBuilder> builder_;
    QuentaInstanceEvent* eventHandler_ = nullptr;
    // What "instance_getCppInterface<name>" answers, but for the instance itself; the
    // record's texts are made when asked.
    struct CppInterface
    {
        const void* object;
        const std::type_info* type;
        uint64_t size;
    };
    static CppInterfacePointer describeCppInterface(const CppInterface& cppInterface);
    std::map<std::string, CppInterface> cppInterfaces_;
    bool running_ = false;
    bool gotRunning_ = false;
    bool gotStopped_ = false;
    std::recursive_mutex simulationTimeMutex_;
    std::condition_variable_any simulationTimeCondition_;
    StandardSubscription simulationTime_{"QUENTA_SIMULATION_TIME_EVENT", 1, false, QUENTA_UINT64_MAX};
    StandardSubscription shutdownLeave_{"QUENTA_SHUTDOWN_LEAVE", 0, true, QUENTA_UINT64_MAX};
    StandardSubscription registryChanged_{"QUENTA_INSTANCE_REGISTRY_CHANGED", 0, true, QUENTA_UINT64_MAX};
    EventCallback simulationTimeCallback_;
    EventCallback shutdownCallback_;
    std::vector<EventCallback> registryChangedCallbacks_;
    uint64_t pendingStepRequestId_ = QUENTA_UINT64_MAX;
    uint64_t pendingStepEvBufId_ = 0;
    std::vector<InstanceInfo> instanceInfoList_;
    std::vector<uint64_t> instIdToListIndex_;  // all ones for unused ids
    std::map<uint64_t, InstanceMetaInfo> instanceMetaInfos_;
    std::vector<EventSourceInfo> allEventSourceInfos_;
};

template <typename T>
void QuentaInstance::registerCppInterface(const std::string& name, T* object, const std::string& description)
{
    // A name already served keeps its object.
    functionDecoder_.registerFunction(this, "instance_getCppInterface" + name, &QuentaInstance::impl_instance_getCppInterface,
                                      quentaCppInterfaceDescription(description), "QuentaInstance");
    cppInterfaces_[name] = {object, &typeid(T), sizeof(T)};
}

}  // namespace r0main
}  // namespace quenta
