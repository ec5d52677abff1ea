#pragma once

// A target instance whose builder offers the breakpoint facet, served by a fake owner;
// a caller that sets breakpoints and keeps the QUENTA_BREAKPOINT_HIT events it gets, each
// as the JSON text of its fields in the order sent; and a stand-in of the engine's
// instance 1 that counts the requests to stop simulation time.

#include <memory>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceBreakpoint.h"
#include "Quenta/Instance/QuentaInstanceBuilder.h"

namespace quenta_test {

using namespace quenta::r0main;

// The model side: the breakpoints it was asked to install and remove, and the code it
// answers with.
struct FakeBreakpointOwner
{
    std::vector<std::string> calls;
    QuentaErrorCode setAnswer = E_ok;
    QuentaErrorCode deleteAnswer = E_ok;
    InterceptionParams interception;

    QuentaErrorCode set(BreakpointInfo& breakpoint)
    {
        calls.push_back("set " + std::to_string(breakpoint.bptId));
        interception = breakpoint.interceptionParams;
        // What it installed: a data breakpoint without a mode watches both directions.
        if (breakpoint.type == "data" && breakpoint.rwMode.empty() && setAnswer == E_ok)
            breakpoint.rwMode = "rw";
        return setAnswer;
    }
    QuentaErrorCode remove(const BreakpointInfo& breakpoint)
    {
        calls.push_back("delete " + std::to_string(breakpoint.bptId));
        return deleteAnswer;
    }
};

// Instance 1: answers "simulationTime_stop" and counts it.
struct FakeEngine
{
    QuentaInstance* instance;
    int stops = 0;

    explicit FakeEngine(QuentaInstance& engine) : instance(&engine)
    {
        engine.getFunctionDecoder().registerFunction(this, "simulationTime_stop", &FakeEngine::impl_stop, "{}",
                                                     "FakeEngine");
    }
    void impl_stop(QuentaReceivedRequest& request)
    {
        ++stops;
        request.generateOkNullResponse();
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
};

// Keeps the fields of every hit event in the order they came.
struct HitReceiver
{
    QuentaInstance* instance;
    std::vector<std::string> events;

    explicit HitReceiver(QuentaInstance& receiver) : instance(&receiver)
    {
        receiver.getFunctionDecoder().registerFunction(this, "ec_QUENTA_BREAKPOINT_HIT", &HitReceiver::impl_hit,
                                                       "{}", "HitReceiver");
    }
    void impl_hit(QuentaReceivedRequest& request)
    {
        QuentaValue fields;
        request.getArg("fields", fields);
        events.push_back(fields.getAsJson(NoSpacingFormat));
        request.generateOkNullResponse();
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
};

struct BreakpointTarget : testing::Test
{
    QuentaGlobalInstance global;
    std::unique_ptr<QuentaInstance> engineInstance = instanceOn(global, "framework.SimulationEngine");
    FakeEngine engine{*engineInstance};
    std::unique_ptr<QuentaInstance> caller = instanceOn(global, "debugger");
    std::unique_ptr<QuentaInstance> target = instanceOn(global, "component.core");
    uint64_t id = target->getInstId();
    FakeBreakpointOwner owner;
    QuentaInstanceBuilder& builder = *target->getBuilder();
    QuentaInstanceBreakpoint& facet = *builder.initQuentaInstanceBreakpoint();
    HitReceiver hits{*caller};

    void SetUp() override
    {
        builder.setBreakpointSetDelegate(
            QuentaInstanceBuilder::BreakpointSetDelegate::bind(&owner, &FakeBreakpointOwner::set));
        builder.setBreakpointDeleteDelegate(
            QuentaInstanceBuilder::BreakpointDeleteDelegate::bind(&owner, &FakeBreakpointOwner::remove));
    }

    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*caller, method, id, arguments);
    }
    Answer set(const std::string& arguments) { return call("breakpoint_set", arguments); }
    Answer setCode(uint64_t address, const std::string& more = "")
    {
        return set("{type:'code',address:" + std::to_string(address) + ",spaceId:0" + more + "}");
    }
    // A stream of the hit events to the caller: its id.
    uint64_t subscribe(const std::string& more = "")
    {
        const Answer source = call("event_getEventSource", "{name:'QUENTA_BREAKPOINT_HIT'}");
        const size_t at = source.text.find("\"evSrcId\":");
        EXPECT_NE(at, std::string::npos) << source;
        const uint64_t evSrcId = std::stoull(source.text.substr(at + 10));
        const Answer created = call("eventStream_create", "{evSrcId:" + std::to_string(evSrcId) +
                                                              ",ecInstId:" + std::to_string(caller->getInstId()) +
                                                              more + "}");
        EXPECT_EQ(created.code, E_ok) << created;
        return created.code == E_ok ? std::stoull(created.text) : ~uint64_t(0);
    }
};

}  // namespace quenta_test
