#pragma once

// The simulation engine's side of the debug server without the engine: an instance
// "framework.SimulationEngine" registered first on a global instance, and a client that
// subscribes to its events through the proxies of instance 0 and keeps what arrives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta_test {

struct SimulationRig
{
    // One callback received: the ecFunc it came to, its time and its fields.
    struct Received
    {
        std::string ecFunc;
        uint64_t time;
        quenta::r0main::QuentaValueMap fields;
    };

    quenta::r0main::QuentaGlobalInstance global;
    std::unique_ptr<QuentaInstance> engine = instanceOn(global, "framework.SimulationEngine");
    std::unique_ptr<QuentaInstance> client = instanceOn(global, "client");
    uint64_t engineId = engine->getInstId();
    quenta::r0main::QuentaInstanceEvent& events = *engine->getBuilder()->getQuentaInstanceEvent();
    std::vector<Received> received;

    Answer call(uint64_t target, const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*client, method, target, arguments);
    }
    // A stream of `source` created on instance 0 towards the client's `ecFunc`.
    void subscribe(const std::string& source, const std::string& ecFunc)
    {
        client->registerEventCallback(
            ecFunc,
            [this, ecFunc](uint64_t, const quenta::r0main::QuentaValueMap& fields, uint64_t time, uint64_t, bool,
                           std::string&) {
                received.push_back({ecFunc, time, fields});
                return quenta::r0main::E_ok;
            },
            "Keeps the event.");
        const Answer info = call(0, "event_getEventSource", "{name:'" + source + "'}");
        ASSERT_EQ(info.code, quenta::r0main::E_ok) << info;
        const std::string key = "\"evSrcId\":";
        const uint64_t evSrcId = std::stoull(info.text.substr(info.text.find(key) + key.size()));
        const Answer created = call(0, "eventStream_create",
                                    "{evSrcId:" + std::to_string(evSrcId) + ", ecInstId:" +
                                        std::to_string(client->getInstId()) + ", ecFunc:'" + ecFunc + "'}");
        ASSERT_EQ(created.code, quenta::r0main::E_ok) << created;
    }
    // The fields of every event received, as compact JSON text each.
    std::vector<std::string> receivedFields() const
    {
        std::vector<std::string> texts;
        for (const Received& event : received) {
            std::string text = "{";
            for (const auto& field : event.fields)
                text += (text.size() > 1 ? "," : "") + field.first + ":" +
                        field.second.getAsJson(quenta::r0main::NoSpacingFormat);
            texts.push_back(text + "}");
        }
        return texts;
    }
};

}  // namespace quenta_test
