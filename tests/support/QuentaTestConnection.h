#pragma once

// A debug-server router for tests: channels and instances by id, every message delivered
// at once on the sending thread to the channel of the instance in its word 2, and
// instance 0 answering registration (on the new instance's channel), the instance list
// and the event streams of its two global event sources. Tests add or replace the other
// functions of instance 0.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/QuentaConnectionInterface.h"

namespace quenta_test {

class QuentaTestConnection : public quenta::r0main::QuentaConnectionInterface, public quenta::r0main::QuentaInterface
{
public:
    using Request = quenta::r0main::QuentaReceivedRequest;
    // Builds the response on the request; the connection routes it to the caller.
    using Function = std::function<void(Request&)>;

    struct Stream
    {
        uint64_t esId;
        uint64_t sourceInstId;
        uint64_t ecInstId;
        std::string ecFunc;
    };

    static constexpr uint64_t NoChannel = ~uint64_t(0);
    // Event sources of instance 0, by id.
    static constexpr const char* GlobalSources[] = {"QUENTA_SHUTDOWN_LEAVE", "QUENTA_INSTANCE_REGISTRY_CHANGED"};

    QuentaTestConnection()
    {
        instances_.push_back({NoChannel, "framework.GlobalInstance"});
        answer("instanceRegistry_getList", [this](Request& r) { listInstances(r); });
        answer("event_getEventSource", [this](Request& r) { eventSource(r); });
        answer("eventStream_create", [this](Request& r) { createStream(r); });
        answer("eventStream_destroy", [](Request& r) { r.generateOkNullResponse(); });
    }

    uint64_t registerQuentaInterfaceChannel(quenta::r0main::QuentaInterface* endpoint) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channels_.push_back(endpoint);
        return channels_.size() - 1;
    }
    void unregisterQuentaInterfaceChannel(uint64_t channelId) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channels_.at(channelId) = nullptr;
        for (Instance& instance : instances_)
            if (instance.channel == channelId)
                instance.channel = NoChannel;
    }
    quenta::r0main::QuentaErrorCode processAsyncMessages(bool) override
    {
        return quenta::r0main::E_current_thread_does_not_have_a_message_queue;
    }
    quenta::r0main::QuentaInterface* getQuentaInterface() override { return this; }
    void setQuentaProxyInterface(quenta::r0main::QuentaProxyInterface*) override {}

    void quentaHandleMessage(const uint64_t* message) override
    {
        const uint64_t instId = message[2];
        if (instId == 0) {
            if ((message[0] >> 56) != 0xE2)
                serveGlobal(message);
            return;
        }
        quenta::r0main::QuentaInterface* target = endpointOf(instId);
        if (target) {
            target->quentaHandleMessage(message);
            return;
        }
        if ((message[0] >> 56) != 0xE0)
            return;
        Request request(message);
        route(request.generateErrorResponse(quenta::r0main::E_unknown_instance_id, "unknown instance id", ""));
    }

    // Instance 0 answers `method` with `function` from now on.
    void answer(const std::string& method, Function function) { functions_[method] = std::move(function); }

    // The methods instance 0 received, in order.
    std::vector<std::string> globalCalls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return globalCalls_;
    }
    // The names registered instances were granted, in order of registration.
    std::vector<std::string> grantedNames() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> names;
        for (size_t id = 1; id < instances_.size(); ++id)
            names.push_back(instances_[id].name);
        return names;
    }
    std::vector<Stream> streams() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return streams_;
    }

private:
    struct Instance
    {
        uint64_t channel;
        std::string name;
    };

    quenta::r0main::QuentaInterface* endpointOf(uint64_t instId) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (instId >= instances_.size() || instances_[instId].channel == NoChannel)
            return nullptr;
        return channels_.at(instances_[instId].channel);
    }
    void route(const uint64_t* response) { quentaHandleMessage(response); }

    void serveGlobal(const uint64_t* message)
    {
        Request request(message);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            globalCalls_.push_back(request.getMethod());
        }
        if (request.getMethod() == "instanceRegistry_registerInstance") {
            registerInstance(request);
            return;
        }
        if (request.getMethod() == "instanceRegistry_unregisterInstance") {
            unregisterInstance(request);
            return;
        }
        const auto function = functions_.find(request.getMethod());
        if (function == functions_.end())
            request.generateErrorResponse(quenta::r0main::E_function_not_supported_by_instance,
                                          "Function '" + request.getMethod() + "' not supported by instance instId=0",
                                          "");
        else
            function->second(request);
        request.closeResponse();
        if (!request.isNotification() && request.getResponseWriter().size() != 0)
            route(request.getResponseWriter().getStart());
    }

    // The registry answers on the new instance's channel: the caller has no id yet.
    void registerInstance(Request& request)
    {
        std::string name;
        uint64_t channel = 0;
        bool uniquify = false;
        request.getArg("instName", name);
        request.getArg("channelId", channel);
        request.getOptionalArg("uniquify", uniquify);
        quenta::r0main::InstanceInfo granted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            granted.instName = name;
            for (int k = 1; taken(granted.instName) && uniquify; ++k)
                granted.instName = name + "_" + std::to_string(k);
            if (!taken(granted.instName)) {
                granted.instId = instances_.size();
                instances_.push_back({channel, granted.instName});
            }
        }
        if (granted.instId == 0)
            request.generateErrorResponse(quenta::r0main::E_instance_already_registered, "Instance already registered",
                                          "");
        else
            quenta::r0main::PersistPSH<quenta::r0main::QuentaU64JsonWriter, quenta::r0main::InstanceInfo>::persist(
                request.startOkResponse(), granted);
        deliver(channel, request);
    }
    void deliver(uint64_t channel, Request& request)
    {
        request.closeResponse();
        quenta::r0main::QuentaInterface* endpoint = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            endpoint = channels_.at(channel);
        }
        endpoint->quentaHandleMessage(request.getResponseWriter().getStart());
    }
    bool taken(const std::string& name) const
    {
        for (const Instance& instance : instances_)
            if (instance.name == name && instance.channel != NoChannel)
                return true;
        return false;
    }
    // The answer reaches the instance before its entry goes.
    void unregisterInstance(Request& request)
    {
        uint64_t instId = 0;
        request.getArg("aInstId", instId);
        const uint64_t caller = request.getRequestId() >> 32;
        uint64_t channel = NoChannel;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (caller < instances_.size())
                channel = instances_[caller].channel;
        }
        request.generateOkNullResponse();
        if (channel != NoChannel)
            deliver(channel, request);
        std::lock_guard<std::mutex> lock(mutex_);
        if (instId < instances_.size())
            instances_[instId].channel = NoChannel;
    }
    void listInstances(Request& request)
    {
        std::vector<quenta::r0main::InstanceInfo> list;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (uint64_t id = 1; id < instances_.size(); ++id)
                if (instances_[id].channel != NoChannel)
                    list.push_back({id, instances_[id].name, {}});
        }
        quenta::r0main::PersistPSH<quenta::r0main::QuentaU64JsonWriter, std::vector<quenta::r0main::InstanceInfo>>::
            persist(request.startOkResponse(), list);
    }
    void eventSource(Request& request)
    {
        std::string name;
        request.getArg("name", name);
        for (uint64_t id = 0; id < sizeof GlobalSources / sizeof *GlobalSources; ++id) {
            if (name != GlobalSources[id])
                continue;
            quenta::r0main::QuentaU64JsonWriter& result = request.startOkResponse();
            quenta::r0main::QuentaU64JsonWriter::Object source(&result);
            source.member("evSrcId", id);
            source.member("name", name);
            return;
        }
        request.generateErrorResponse(quenta::r0main::E_unknown_event_source, "Unknown event source", "");
    }
    void createStream(Request& request)
    {
        Stream stream{0, 0, 0, ""};
        request.getArg("ecInstId", stream.ecInstId);
        request.getOptionalArg("ecFunc", stream.ecFunc);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stream.esId = 100 + streams_.size();
            streams_.push_back(stream);
        }
        request.startOkResponse().persist(stream.esId);
    }

    mutable std::mutex mutex_;
    std::vector<quenta::r0main::QuentaInterface*> channels_;
    std::vector<Instance> instances_;
    std::map<std::string, Function> functions_;
    std::vector<std::string> globalCalls_;
    std::vector<Stream> streams_;
};

}  // namespace quenta_test
