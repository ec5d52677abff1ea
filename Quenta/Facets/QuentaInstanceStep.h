#pragma once

// The step facet: a client tells an instance to stop simulation time after a number of
// instructions or cycles at the next run, reads the steps that remain and the
// instance's step counter, and steps synchronously: one request answered only when the
// steps are done, with the events an event buffer recorded meanwhile. The owner counts;
// the facet checks the arguments and calls its delegates, which answer
// E_not_implemented until set.

#include <cstdint>
#include <string>

#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

class QuentaInstanceStep
{
public:
    // Sets the remaining steps in the unit ("instruction" or "cycle").
    using RemainingStepSetDelegate = QuentaDelegate<uint64_t, const std::string&>;
    // Fills in the remaining steps, respectively the step counter, in the unit.
    using StepValueGetDelegate = QuentaDelegate<uint64_t&, const std::string&>;

    explicit QuentaInstanceStep(QuentaInstance* instance);
    QuentaInstanceStep(const QuentaInstanceStep&) = delete;
    QuentaInstanceStep& operator=(const QuentaInstanceStep&) = delete;

    void attachTo(QuentaInstance* instance);
    void setRemainingStepSetDelegate(const RemainingStepSetDelegate& delegate) { setRemaining_ = delegate; }
    void setRemainingStepGetDelegate(const StepValueGetDelegate& delegate) { getRemaining_ = delegate; }
    void setStepCountGetDelegate(const StepValueGetDelegate& delegate) { getCount_ = delegate; }

    void impl_step_setup(QuentaReceivedRequest& request);
    void impl_step_getRemainingSteps(QuentaReceivedRequest& request);
    void impl_step_getStepCounterValue(QuentaReceivedRequest& request);
    void impl_step_syncStep(QuentaReceivedRequest& request);
    void impl_step_syncStepSetup(QuentaReceivedRequest& request);

private:
    // "unit" with its default; E_unit_not_supported for anything but the two units.
    static std::string unitOf(QuentaReceivedRequest& request);
    // Reads "steps" and "unit" and hands them to the remaining-step set delegate.
    void setRemainingSteps(QuentaReceivedRequest& request);
    void answerValue(QuentaReceivedRequest& request, const StepValueGetDelegate& get, const char* failureMessage);
    void answer(QuentaReceivedRequest& request);

    QuentaInstance* instance_ = nullptr;
    RemainingStepSetDelegate setRemaining_;
    StepValueGetDelegate getRemaining_;
    StepValueGetDelegate getCount_;
    uint64_t syncStepEvBufId_ = QUENTA_UINT64_MAX;
};

}  // namespace r0main
}  // namespace quenta
