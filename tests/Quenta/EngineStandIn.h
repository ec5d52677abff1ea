#pragma once

// The simulation engine's instance (instance 1) as far as facets that run and stop
// simulation time need it: it answers "simulationTime_get", "simulationTime_run" and
// "simulationTime_stop" and reports each change as QUENTA_SIMULATION_TIME_EVENT through
// real streams of its event facet.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta_test {

struct EngineStandIn
{
    explicit EngineStandIn(quenta::r0main::QuentaConnectionInterface& connection)
        : instance(instanceOn(connection, "framework.SimulationEngine"))
    {
        using quenta::r0main::QuentaInstanceEvent;
        QuentaInstanceEvent::EventSourceInfoAndDelegate& source =
            instance->getBuilder()->getQuentaInstanceEvent()->addEventSource("QUENTA_SIMULATION_TIME_EVENT", false);
        source.addField("RUNNING", "bool", 1, "Simulation time runs.");
        source.createEsDelegate = quenta::r0main::QuentaEventStreamCreateDelegate(
            [this](quenta::r0main::EventStream*& stream, const quenta::r0main::EventSourceInfo&,
                   const std::vector<std::string>&) {
                stream = new quenta::r0main::QuentaEventStream(&registry);
                return quenta::r0main::E_ok;
            });
        const struct
        {
            const char* name;
            void (EngineStandIn::*function)(quenta::r0main::QuentaReceivedRequest&);
        } functions[] = {{"simulationTime_get", &EngineStandIn::impl_simulationTime_get},
                         {"simulationTime_run", &EngineStandIn::impl_simulationTime_run},
                         {"simulationTime_stop", &EngineStandIn::impl_simulationTime_stop}};
        for (const auto& f : functions)
            instance->getFunctionDecoder().registerFunction(this, f.name, f.function, "{}", "EngineStandIn");
    }

    void impl_simulationTime_get(quenta::r0main::QuentaReceivedRequest& request)
    {
        {
            QuentaU64JsonWriter::Object time(&request.startOkResponse());
            time.member("ticks", uint64_t(0));
            time.member("tickHz", uint64_t(1000000000000));
            time.member("running", running.load());
        }
        answer(request);
    }
    // Refused with `runRefusal` when it is set; counted once the run is reported.
    void impl_simulationTime_run(quenta::r0main::QuentaReceivedRequest& request)
    {
        if (runRefusal != quenta::r0main::E_ok)
            throw quenta::r0main::QuentaErrorExceptionString(runRefusal, "Cannot run now", "");
        request.generateOkNullResponse();
        answer(request);
        report(true);
        ++runs;
    }
    void impl_simulationTime_stop(quenta::r0main::QuentaReceivedRequest& request)
    {
        request.generateOkNullResponse();
        answer(request);
        report(false);
    }
    // What the engine emits when simulation time starts or stops.
    void report(bool run)
    {
        running = run;
        registry.emitEventBegin(0, ~uint64_t(0));
        registry.writeField("RUNNING", run);
        registry.emitEventEnd();
    }
    void answer(quenta::r0main::QuentaReceivedRequest& request)
    {
        quenta::r0main::sendQuentaResponse(instance->getSendingInterface(), request);
    }

    quenta::r0main::QuentaEventRegistry registry;  // before the instance, whose streams leave it
    std::unique_ptr<QuentaInstance> instance;
    std::atomic<bool> running{false};
    std::atomic<int> runs{0};
    quenta::r0main::QuentaErrorCode runRefusal = quenta::r0main::E_ok;
};

}  // namespace quenta_test
