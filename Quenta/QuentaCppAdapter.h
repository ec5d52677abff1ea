#pragma once

// Typed calls of other debug-server instances. Every call becomes one request through
// the caller's request manager, which numbers it, sends it, waits for the response with
// the same id and decodes it; an adapter either throws error responses or returns their
// codes. The typed calls are virtual so that a caller may stand in another server.

#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"
#include "Quenta/Instance/QuentaEventSourceInfo.h"
#include "Quenta/QuentaConnectionInterface.h"

namespace quenta {
namespace r0main {

// The request-id base of an instance without an instance id: nothing is sent.
constexpr uint64_t QUENTA_NO_INSTANCE_ID_BASE = 0xE000000000000000ull;

struct ResourceGroupInfo
{
    std::string name;
    std::string cname;
    std::string description;
    std::vector<uint64_t> resourceList;
};

template <>
struct QuentaRecordMembers<ResourceGroupInfo>
{
    static const auto& list()
    {
        using R = ResourceGroupInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("name", &R::name), quentaMandatory("cname", &R::cname),
            quentaOptional("description", &R::description, ""), quentaMandatory("resourceList", &R::resourceList));
        return members;
    }
};

// What "resource_write" answers: pairs of resource id and error code.
struct ResourceWriteResult
{
    std::vector<uint64_t> error;
};

template <>
struct QuentaRecordMembers<ResourceWriteResult>
{
    static const auto& list()
    {
        static const auto members =
            std::make_tuple(quentaOptional("error", &ResourceWriteResult::error, std::vector<uint64_t>()));
        return members;
    }
};

// The answer of "simulationTime_get".
struct SimulationTimeObject
{
    uint64_t ticks = QUENTA_UINT64_MAX;
    uint64_t tickHz = QUENTA_UINT64_MAX;
    bool running = false;
};

template <>
struct QuentaRecordMembers<SimulationTimeObject>
{
    static const auto& list()
    {
        using R = SimulationTimeObject;
        static const auto members = std::make_tuple(quentaMandatory("ticks", &R::ticks),
                                                    quentaMandatory("tickHz", &R::tickHz),
                                                    quentaMandatory("running", &R::running));
        return members;
    }
};

// The outstanding requests of one instance: a response that arrives for one of them is
// copied into it and wakes its waiter.
class QuentaPendingRequestSet : public QuentaInterface
{
public:
    explicit QuentaPendingRequestSet(QuentaLogger* logger) : logger_(logger) {}
    void quentaHandleMessage(const uint64_t* message) override;

    void insert(QuentaRequest* request);
    void remove(QuentaRequest* request);
    // Blocks until the request holds a response.
    void waitForResponse(const QuentaRequest& request);

private:
    std::condition_variable condition_;
    // Guards the list, the responses handed to its requests and the count of threads
    // waiting for one: a response that comes while its caller is still inside the call
    // wakes no one.
    std::mutex mutex_;
    unsigned waiters_ = 0;
    // Few at a time: a vector that keeps its room, so that a call allocates nothing here.
    std::vector<QuentaRequest*> requests_;
    QuentaLogger* logger_;
};

class QuentaCppAdapter
{
public:
    class RequestManager
    {
    public:
        explicit RequestManager(QuentaLogger& logger) : pendingRequests_(&logger), logger_(logger) {}
        RequestManager(const RequestManager&) = delete;
        RequestManager& operator=(const RequestManager&) = delete;

        // The connection and where it takes messages; null for none.
        void setConnection(QuentaConnectionInterface* connection, QuentaInterface* sendInterface)
        {
            connection_ = connection;
            sendInterface_ = sendInterface;
        }
        QuentaInterface* getSendInterface() const { return sendInterface_; }
        QuentaPendingRequestSet& getPendingRequestSet() { return pendingRequests_; }
        uint64_t getRequestIdBase() const { return requestIdBase_; }
        void setRequestIdBase(uint64_t base) { requestIdBase_ = base; }
        const std::string& getLastErrorMessage() const { return lastErrorMessage_; }

        // Sends the request and, unless it is a notification, waits for its response: true
        // when a success response was decoded into it.
        bool callAndPerhapsWaitForResponse(QuentaRequest& request, bool throwOnError);

    private:
        void send(QuentaRequest& request);
        void answerLocally(QuentaRequest& request);
        void waitForResponse(QuentaRequest& request);

        QuentaConnectionInterface* connection_ = nullptr;
        QuentaInterface* sendInterface_ = nullptr;
        QuentaPendingRequestSet pendingRequests_;
        std::string lastErrorMessage_;
        std::atomic<uint32_t> requestCounter_{0};
        uint64_t requestIdBase_ = QUENTA_NO_INSTANCE_ID_BASE;
        QuentaLogger& logger_;
    };

    // Without a manager every call answers E_not_connected.
    QuentaCppAdapter() = default;
    QuentaCppAdapter(RequestManager* manager, bool throwOnError) : manager_(manager), throwOnError_(throwOnError) {}
    virtual ~QuentaCppAdapter() {}

    RequestManager* getRequestManager() const { return manager_; }
    bool getThrowOnError() const { return throwOnError_; }
    // Sends any request: E_ok, or the code of the error response when it is not thrown.
    QuentaErrorCode call(QuentaRequest& request);

    virtual QuentaErrorCode instance_getProperties(uint64_t instId, std::map<std::string, QuentaValue>& properties);
    // Every registered instance whose name starts with `prefix`; with `getProperties`
    // their properties too, fetched one by one from servers that do not list them.
    virtual QuentaErrorCode instanceRegistry_getList(QuentaRequest& request, std::vector<InstanceInfo>& instances,
                                                     const std::string& prefix, bool getProperties);
    virtual QuentaErrorCode instanceRegistry_getList(std::vector<InstanceInfo>& instances, const std::string& prefix,
                                                     bool getProperties);
    virtual QuentaErrorCode resource_getListOfResourceGroups(uint64_t instId, std::vector<ResourceGroupInfo>& groups);
    virtual QuentaErrorCode tcpServer_getPort(uint16_t& port);
    virtual QuentaErrorCode perInstanceExecution_setState(uint64_t instId, bool enable);
    // The instance's resources of `group`, of every group when it is empty.
    virtual QuentaErrorCode resource_getList(uint64_t instId, const std::string& group,
                                             std::vector<ResourceInfo>& resources);
    virtual QuentaErrorCode resource_read(uint64_t instId, const std::vector<uint64_t>& rscIds,
                                          ResourceReadResult& result);
    virtual QuentaErrorCode resource_getResourceInfo(uint64_t instId, const std::string& group, const std::string& name,
                                                     ResourceInfo& info);
    // Starts "resource_write" in `request` unless it holds one; "strings" only when given.
    virtual QuentaErrorCode resource_write(QuentaRequest& request, uint64_t instId, ResourceWriteResult& result,
                                           const std::vector<uint64_t>& rscIds, const std::vector<uint64_t>& data,
                                           const std::vector<std::string>* strings);
    virtual QuentaErrorCode memory_getMemorySpaces(uint64_t instId, std::vector<MemorySpaceInfo>& spaces);
    virtual QuentaErrorCode event_getEventSources(uint64_t instId, std::vector<EventSourceInfo>& sources);
    virtual QuentaErrorCode event_getEventSource(uint64_t instId, EventSourceInfo& info, const std::string& name);
    // Starts "eventStream_create" in `request` unless it holds one: the ids always, the
    // rest when given or not at its default; the new stream's id into `esId`.
    virtual QuentaErrorCode eventStream_create(QuentaRequest& request, uint64_t instId, uint64_t& esId,
                                               uint64_t evSrcId, uint64_t ecInstId,
                                               const std::vector<std::string>* fields, const std::string& ecFunc,
                                               bool counter, uint64_t startVal, const EventCounterMode* counterMode,
                                               bool disable, bool stop, bool syncEc, const QuentaValueMap* options,
                                               uint64_t minEsId, bool isProxy);
    QuentaErrorCode eventStream_create(uint64_t instId, uint64_t& esId, uint64_t evSrcId, uint64_t ecInstId,
                                       const std::vector<std::string>* fields, const std::string& ecFunc, bool counter,
                                       uint64_t startVal, const EventCounterMode* counterMode, bool disable, bool stop,
                                       bool syncEc, const QuentaValueMap* options, uint64_t minEsId, bool isProxy);
    virtual QuentaErrorCode eventStream_destroy(uint64_t instId, uint64_t esId);
    // Loads the plug-in library at `path` through instance `instId` (the global instance):
    // the factory instances it registered.
    virtual QuentaErrorCode plugin_load(uint64_t instId, const std::string& path, std::vector<InstanceInfo>& factories);
    // Whether the instance has every function named.
    virtual QuentaErrorCode instance_checkFunctionSupport(uint64_t instId, const std::vector<std::string>& functions,
                                                          bool& supported);
    // The simulation time as instance `instId` (the simulation engine's) tells it.
    virtual QuentaErrorCode simulationTime_get(uint64_t instId, SimulationTimeObject& time);
    virtual QuentaErrorCode plugin_getInstantiationParameterInfo(uint64_t instId, std::vector<ResourceInfo>& parameters);
    virtual QuentaErrorCode plugin_instantiate(uint64_t instId, const std::string& instName,
                                               const std::vector<InstantiationParameterValue>& paramValues,
                                               PluginInstantiationResult& result);
    // One piece of the image pulled under `tag` into `result`; "end" is sent only when set.
    virtual QuentaErrorCode image_loadDataRead(uint64_t instId, std::vector<uint8_t>& result, uint64_t tag,
                                               uint64_t position, uint64_t size, bool end);

private:
    // One call: `writeArguments` adds the arguments after "instId", the result is read
    // into `result` on success.
    template <typename Result, typename WriteArguments>
    QuentaErrorCode callFor(const char* method, uint64_t instId, const WriteArguments& writeArguments, Result& result);
    QuentaErrorCode fetchPropertiesOneByOne(std::vector<InstanceInfo>& instances);

    RequestManager* manager_ = nullptr;
    bool throwOnError_ = false;
};

}  // namespace r0main
}  // namespace quenta
