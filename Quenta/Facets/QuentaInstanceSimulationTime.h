#pragma once

// The simulation-time facet: clients run, stop and read simulation time, and follow its
// starts and stops through the event source QUENTA_SIMULATION_TIME_EVENT. The facet
// keeps no time of its own: the owner answers through three delegates and reports each
// start and stop with notifySimulationTimeEvent. Its functions and its event source are
// also served by the global instance, simulation time being one for the whole process.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventSourceInfo.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;
class QuentaInstanceEvent;

class QuentaInstanceSimulationTime
{
public:
    // Why simulation time stopped: the bits of the event field REASON.
    enum Reason : uint64_t
    {
        REASON_UNKNOWN = 0x01,
        REASON_STOP = 0x02,
        REASON_BREAKPOINT = 0x04,
        REASON_EVENT_COUNTER_OVERFLOW = 0x08,
        REASON_STEPPING_COMPLETED = 0x10,
        REASON_REACHED_DEBUGGABLE_STATE = 0x20,
        REASON_EVENT = 0x40,
        REASON_STATE_CHANGED = 0x80,
    };

    // Run and stop treat a run while running and a stop while stopped as success.
    using RunDelegate = QuentaDelegate<>;
    using StopDelegate = QuentaDelegate<>;
    // Ticks, ticks per second, running.
    using GetDelegate = QuentaDelegate<uint64_t&, uint64_t&, bool&>;

    QuentaInstanceSimulationTime(QuentaInstance* instance, QuentaInstanceEvent* eventFacet);
    QuentaInstanceSimulationTime(const QuentaInstanceSimulationTime&) = delete;
    QuentaInstanceSimulationTime& operator=(const QuentaInstanceSimulationTime&) = delete;
    ~QuentaInstanceSimulationTime();

    // QuentaInternalError when called twice.
    void attachTo(QuentaInstance* instance);
    void setEventHandler(QuentaInstanceEvent* eventFacet);
    // Needs both of the above.
    void registerSimTimeEventsOnGlobalInstance();
    // One event on every enabled stream; `reason` one bit of Reason, or 0 for none.
    void notifySimulationTimeEvent(uint64_t reason);
    QuentaErrorCode createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                      const std::vector<std::string>& fields);

    void setSimTimeRunDelegate(const RunDelegate& delegate) { run_ = delegate; }
    void setSimTimeStopDelegate(const StopDelegate& delegate) { stop_ = delegate; }
    void setSimTimeGetDelegate(const GetDelegate& delegate) { get_ = delegate; }

    void impl_simulationTime_run(QuentaReceivedRequest& request);
    void impl_simulationTime_stop(QuentaReceivedRequest& request);
    void impl_simulationTime_get(QuentaReceivedRequest& request);
    void impl_simulationTime_notifyStateChanged(QuentaReceivedRequest& request);

private:
    QuentaInstance* instance_ = nullptr;
    std::unique_ptr<QuentaEventRegistry> registry_;
    RunDelegate run_;
    StopDelegate stop_;
    GetDelegate get_;
    std::function<void()> stateChanged_;
};

}  // namespace r0main
}  // namespace quenta
