// The tracing window, the time stamps and the emission of the pending records.

#include <cstdio>

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

bool KorrinTrace::inWindow() const
{
    const uint64_t count = state.instructionCounter;
    const uint64_t start = settings.startInstructionCount;
    const uint64_t end = settings.endInstructionCount;
    return end > start ? start <= count && count <= end : count >= start;
}

uint64_t KorrinTrace::currentTimeStamp()
{
    if (!state.useSimulationTime)
        return state.instructionCounter;
    if (state.timeStale) {
        state.baseTime = scheduler ? scheduler->getCurrentSimulatedTime(nullptr) : 0;
        state.localTime = 0;
        state.timeStale = false;
        return state.baseTime;
    }
    return state.baseTime + state.localTime;
}

void KorrinTrace::emitAllCores()
{
    state.emittedOnce = false;
    if (components.empty())
        return;
    // Taken once: the stamp is the same for every core, and taking it ends a stale time.
    const uint64_t timeStamp = currentTimeStamp();
    if (state.pendingComponents == 0)
        return;
    for (const std::unique_ptr<PerComponent>& component : components)
        if (component->recordsPending)
            component->emitPendingRecords(timeStamp, state.timeUnitText);
}

void KorrinTrace::emitAllCoresIfInWindow()
{
    if (inWindow())
        emitAllCores();
}

void KorrinTrace::emitAllCoresOnce()
{
    if (state.emittedOnce)
        return;
    emitAllCoresIfInWindow();
    state.emittedOnce = true;
}

void KorrinTrace::emitCoreNow(PerComponent& component)
{
    const Output stream = component.output;
    // Lines others printed to the standard streams come first.
    if (stream && stream->isStandardStream()) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    component.emitPendingRecords(currentTimeStamp(), state.timeUnitText);
    if (stream && !stream->flush())
        outputFailed(*stream);
}

void KorrinTrace::emitAllCoresAndCount()
{
    state.emittingAll = true;
    emitAllCoresIfInWindow();
    state.emittingAll = false;
    ++state.instructionCounter;
}

void KorrinTrace::reportFailure(const std::string& text)
{
    if (failed_)
        return;
    failed_ = true;
    reportError(text);
}

void KorrinTrace::tracingFailed(const char* text)
{
    if (text)
        reportFailure(text);
    failed_ = true;
    disableAllComponents();
}

void KorrinTrace::outputFailed(const fab::CheckedFile& file)
{
    tracingFailed(writeFailure(file).c_str());
}

void KorrinTrace::closeOutputs()
{
    const auto close = [this](const Output& file) {
        if (file && file->isOpen() && !file->close())
            reportFailure(writeFailure(*file));
    };
    close(output);
    for (const std::unique_ptr<PerComponent>& component : components)
        close(component->output);
}

void KorrinTrace::flushOutputs()
{
    const auto flush = [this](const Output& file) {
        if (file && file->isOpen() && !file->failed() && !file->flush())
            outputFailed(*file);
    };
    flush(output);
    for (const std::unique_ptr<PerComponent>& component : components)
        flush(component->output);
}

void PerComponent::onPeriodic(const uint8_t* record)
{
    if (!wanted)
        return;
    KorrinTrace& trace = *settings;
    const uint64_t count = valueAt<uint64_t>(record, instCountOffset);
    lastInstructionCount = count;
    uint64_t reached = count;
    if (!trace.settings.instructionCountIsPerTarget) {
        if (count > trace.state.maxInstructionCount)
            trace.state.maxInstructionCount = count;
        reached = trace.state.maxInstructionCount;
    }
    const uint64_t start = trace.settings.startInstructionCount;
    const uint64_t end = trace.settings.endInstructionCount;
    const bool on = start <= reached + quantumSize && (end <= start || reached < end);
    if (on && !registered)
        enableTracing();
    else if (!on && registered)
        disableTracing();
}

}  // namespace korrin
