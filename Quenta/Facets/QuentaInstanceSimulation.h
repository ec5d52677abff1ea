#pragma once

// The simulation facet: a client controls the simulation as a whole. Before the
// platform is instantiated it lists and sets the instantiation parameters and may
// trigger the instantiation; afterwards it can reset the simulation; at any time it can
// wait for the instantiation and ask for a shut-down. The facet also announces each
// phase of the simulation's life as an event of its own. Its functions and events are
// served by the global instance as well; the owner does the work through delegates.

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventSourceInfo.h"
#include "Quenta/Instance/QuentaEventStream.h"
#include "Quenta/QuentaConnectionInterface.h"
#include "Quenta/QuentaSimulationPhase.h"

namespace quenta {
namespace r0main {

class QuentaInstance;
class QuentaInstanceEvent;

struct QuentaSimulationResetContext
{
    bool allowPartialReset = false;
};

// One error or warning of an instantiation.
struct InstantiationError
{
    std::string severity;
    std::string code;
    std::string message;
    std::string parameterName;  // empty when it concerns no single parameter
};

struct InstantiationResult
{
    bool success = false;
    std::vector<InstantiationError> errors;
};

template <>
struct QuentaRecordMembers<InstantiationError>
{
    static const auto& list()
    {
        using R = InstantiationError;
        static const auto members =
            std::make_tuple(quentaMandatory("code", &R::code), quentaMandatory("message", &R::message),
                            quentaOptional("parameterName", &R::parameterName, ""),
                            quentaMandatory("severity", &R::severity));
        return members;
    }
};

template <>
struct QuentaRecordMembers<InstantiationResult>
{
    static const auto& list()
    {
        static const auto members = std::make_tuple(quentaMandatory("success", &InstantiationResult::success),
                                                    quentaMandatory("errors", &InstantiationResult::errors));
        return members;
    }
};

class QuentaInstanceSimulation
{
public:
    using InstantiateDelegate = QuentaDelegate<InstantiationResult&>;
    using ResetDelegate = QuentaDelegate<const QuentaSimulationResetContext&>;
    using RequestShutdownDelegate = QuentaDelegate<>;
    using ParameterInfoDelegate = QuentaDelegate<std::vector<ResourceInfo>&>;
    using ParameterValueDelegate = QuentaDelegate<const InstantiationParameterValue&>;

    // How the parameter list is fetched from the owner.
    enum ParameterInfoCache : uint32_t
    {
        CACHE_OFF = 0,        // for every request
        CACHE_FILL_ONCE = 1,  // at the next request, then kept
        CACHE_FILLED = 2,     // kept
    };

    explicit QuentaInstanceSimulation(QuentaInstance* instance = nullptr,
                                      QuentaConnectionInterface* connectionInterface = nullptr);
    QuentaInstanceSimulation(const QuentaInstanceSimulation&) = delete;
    QuentaInstanceSimulation& operator=(const QuentaInstanceSimulation&) = delete;
    // The registries' own destructors disable the streams still in them; waiting
    // requests are dropped unanswered.
    virtual ~QuentaInstanceSimulation();

    // QuentaInternalError for null or when already attached.
    void attachTo(QuentaInstance* instance);
    // Withdraws the three functions of instantiation, here and on the global instance,
    // and offers simulation_reset instead; runs once.
    virtual void enterPostInstantiationPhase();

    void setSimInstantiateDelegate(const InstantiateDelegate& delegate) { instantiate_ = delegate; }
    void setSimResetDelegate(const ResetDelegate& delegate) { reset_ = delegate; }
    void setSimRequestShutdownDelegate(const RequestShutdownDelegate& delegate) { requestShutdown_ = delegate; }
    void setSimGetInstantiationParameterInfoDelegate(const ParameterInfoDelegate& delegate)
    {
        parameterInfo_ = delegate;
    }
    void setSimSetInstantiationParameterValueDelegate(const ParameterValueDelegate& delegate)
    {
        parameterValue_ = delegate;
    }
    // Fetch the parameter list once, at the next request.
    void enableInstantiationParameterInfoCache();

    // Phases: one event source per phase, served on the global instance too.
    void setEventHandler(QuentaInstanceEvent* eventFacet);
    void registerSimEventsOnGlobalInstance();
    // The phase's event at `ticks`; QUENTA_SIM_PHASE_INITIAL_RESET_LEAVE also answers
    // every simulation_waitForInstantiation that waits.
    virtual void notifySimPhase(uint64_t ticks, QuentaSimulationPhase phase);
    QuentaErrorCode createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                      const std::vector<std::string>& fields);
    // "Invalid simulation phase" above QUENTA_SIM_PHASE_NUM.
    static const char* getSimulationPhaseName(uint32_t phase);
    static const char* getSimulationPhaseDescription(uint32_t phase);

    void impl_simulation_getInstantiationParameterInfo(QuentaReceivedRequest& request);
    void impl_simulation_setInstantiationParameterValues(QuentaReceivedRequest& request);
    void impl_simulation_instantiate(QuentaReceivedRequest& request);
    void impl_simulation_requestShutdown(QuentaReceivedRequest& request);
    void impl_simulation_waitForInstantiation(QuentaReceivedRequest& request);
    void impl_simulation_reset(QuentaReceivedRequest& request);

private:
    void answer(QuentaReceivedRequest& request);
    // Answers each request id of the waiting list with a null result, in arrival order.
    void openInstantiationGate();
    // The value of one element of "data"; the reader's errors name the member.
    static InstantiationParameterValue parameterValueOf(const QuentaValue& element);

    QuentaInstance* instance_ = nullptr;
    QuentaConnectionInterface* connectionInterface_ = nullptr;
    InstantiateDelegate instantiate_;
    ResetDelegate reset_;
    RequestShutdownDelegate requestShutdown_;
    ParameterInfoDelegate parameterInfo_;
    ParameterValueDelegate parameterValue_;
    uint32_t cacheMode_ = CACHE_OFF;
    std::vector<ResourceInfo> parameterInfos_;

    // Guards the cache above, the flag and the waiting list.
    std::mutex mutex_;
    std::array<std::unique_ptr<QuentaEventRegistry>, QUENTA_SIM_PHASE_NUM> phaseRegistries_;
    std::map<uint64_t, QuentaSimulationPhase> phaseOfSource_;
    bool instantiated_ = false;
    std::list<uint64_t> waiting_;
};

}  // namespace r0main
}  // namespace quenta
