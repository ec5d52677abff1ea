#pragma once

// An event source and its subscribers on one global instance: the instance "source"
// offers SRC (fields VALUE, a "uint", and NAME, a "string") through generic streams of one
// registry, and the instance "client" keeps every callback of SRC it receives.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Instance/QuentaEventStream.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta_test {

using quenta::r0main::EventSourceInfo;
using quenta::r0main::EventStream;
using quenta::r0main::QuentaEventRegistry;
using quenta::r0main::QuentaInstanceEvent;
using quenta::r0main::QuentaValueMap;

struct ReceivedEvent
{
    uint64_t esId;
    uint64_t time;
    uint64_t sInstId;
    bool syncEc;
    QuentaValueMap fields;
};

struct EventRig
{
    EventRig()
    {
        QuentaInstanceEvent::EventSourceInfoAndDelegate& src = facet.addEventSource("SRC", false);
        src.addField("VALUE", "uint", 8, "");
        src.addField("NAME", "string", 0, "");
        src.createEsDelegate = generic();
        client->registerEventCallback(
            "ec_SRC",
            [this](uint64_t esId, const QuentaValueMap& fields, uint64_t time, uint64_t sInstId, bool syncEc,
                   std::string&) {
                events.push_back({esId, time, sInstId, syncEc, fields});
                if (onEvent)
                    onEvent(events.back());
                return quenta::r0main::E_ok;
            },
            "Keeps the event.");
    }

    // A delegate that makes generic streams of the rig's registry.
    quenta::r0main::QuentaEventStreamCreateDelegate generic()
    {
        return quenta::r0main::QuentaEventStreamCreateDelegate(
            [this](EventStream*& stream, const EventSourceInfo&, const std::vector<std::string>&) {
                stream = new quenta::r0main::QuentaEventStream(&registry);
                return quenta::r0main::E_ok;
            });
    }

    // `method` on the source instance from the client.
    Answer call(const std::string& method, const std::string& arguments)
    {
        return callOf(*client, method, source->getInstId(), arguments);
    }
    // "eventStream_create" of SRC towards the client, with more arguments after a comma.
    Answer create(const std::string& more = "")
    {
        return call("eventStream_create", "{evSrcId:0, ecInstId:" + std::to_string(client->getInstId()) +
                                              (more.empty() ? "" : ", " + more) + "}");
    }
    uint64_t createdId(const std::string& more = "")
    {
        const Answer answer = create(more);
        EXPECT_EQ(answer.code, quenta::r0main::E_ok) << answer;
        return answer.code == quenta::r0main::E_ok ? std::stoull(answer.text) : ~uint64_t(0);
    }
    // One event of SRC at time 7.
    void emit(uint64_t value, uint64_t pc = ~uint64_t(0))
    {
        registry.emitEventBegin(7, pc);
        registry.writeField("VALUE", value);
        registry.writeField("NAME", std::string("n"));
        registry.emitEventEnd();
    }
    std::vector<uint64_t> receivedValues() const
    {
        std::vector<uint64_t> values;
        for (const ReceivedEvent& event : events)
            values.push_back(event.fields.at("VALUE").getAsU64(0));
        return values;
    }

    quenta::r0main::QuentaGlobalInstance global;
    QuentaEventRegistry registry;
    std::unique_ptr<QuentaInstance> source = instanceOn(global, "source");
    std::unique_ptr<QuentaInstance> client = instanceOn(global, "client");
    QuentaInstanceEvent& facet = *source->getBuilder()->initQuentaInstanceEvent();
    std::vector<ReceivedEvent> events;
    std::function<void(const ReceivedEvent&)> onEvent;
};

}  // namespace quenta_test
