/*
 * Follows the debug target's execution mode and writes a simulation-state line when the simulation
 * stops or hits a breakpoint. modeChange stores the mode and starts the writing, which goes to
 * each component's own file or to the one shared stream, depending on traceFilePerComp. The
 * instruction count kept from earlier mode changes decides whether a stream is touched.
 * Application input and output calls are answered with a count of zero.
 */
#include "TracePlugin/Plugin/KorrinVESKCallback.h"

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Plugin/KorrinTrace.h"

namespace korrin {

KorrinVESKCallback::KorrinVESKCallback(KorrinTrace* owner) : owner_(owner), registry_("KorrinVESKCallback", true)
{
    registry_.RegisterInterface(vadedi::VESKCallbackObj::IFNAME(), vadedi::VESKCallbackObj::IFREVISION(), this);
}

vadedi::CAInterface* KorrinVESKCallback::ObtainInterface(const char* name, uint32_t minimumRevision,
                                                         uint32_t* actualRevision)
{
    return registry_.ObtainInterface(name, minimumRevision, actualRevision);
}

void KorrinVESKCallback::appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*)
{
    if (actualCount)
        *actualCount = 0;
}

void KorrinVESKCallback::appliOutput(uint32_t, uint32_t, uint32_t* actualCount, const char*)
{
    if (actualCount)
        *actualCount = 0;
}

void KorrinVESKCallback::modeChange(uint32_t newMode, uint32_t)
{
    if (newMode > vadedi::VESK_EXECMODE_Bpt)
        return;
    executionState = newMode;
    writeStateLines();
}

// A stop after a single step, or without any step, is no news.
static bool advanced(uint64_t now, uint64_t before)
{
    // From 500 to 501 is no advance, from 500 to 502 is. The subtraction is unsigned, so a counter
    // that went back wraps to a large difference and counts as advanced.
    return now - before > 1;
}

void KorrinVESKCallback::writeStateLines()
{
    const std::vector<std::unique_ptr<PerComponent>>& components = owner_->components;
    // Components added since the last call start at 0; the others keep their counts.
    lastCounts_.resize(components.size(), 0);
    if (components.empty())
        return;
    const uint64_t now = owner_->state.instructionCounter;
    if (owner_->settings.traceFilePerComp) {
        for (size_t i = 0; i < components.size(); ++i) {
            if (advanced(now, lastCounts_[i]) && components[i]->output)
                writeStateLine(*components[i]->output, &components[i]->label, owner_->currentTimeStamp());
            // Stored even when no line was written, so single steps from 500 to 501 to 502 stay
            // silent.
            lastCounts_[i] = now;
        }
        return;
    }
    if (!owner_->output)
        return;
    if (advanced(now, lastCounts_[0]))
        writeStateLine(*owner_->output, nullptr, owner_->currentTimeStamp());
    lastCounts_[0] = now;
}

void KorrinVESKCallback::writeStateLine(fab::CheckedFile& stream, const std::string* label, uint64_t timeStamp)
{
    if (!owner_->simulationStateLines)
        return;
    // Held until the function returns, so it spans both writeBlock and the write to the stream.
    const KorrinTrace::BlockUse use(*owner_);
    if (!use)
        return;
    owner_->writeBlock();
    stateLine_.length = 0;
    // A change to running leaves the line empty: the stream is still flushed, but no text is
    // added. A stop at 1200 with the unit "ns" on the shared stream gives "1200 ns VESK E
    // simulation_stopped".
    if (executionState != vadedi::VESK_EXECMODE_Run) {
        const std::string& unit = owner_->state.timeUnitText;
        stateLine_.appendDec64(timeStamp);
        stateLine_.appendSpace();
        stateLine_.appendBytes(unit.data(), unit.size());
        stateLine_.appendSpace();
        if (label)
            stateLine_.appendBytes(label->data(), label->size());
        else
            stateLine_.appendText("VESK");
        stateLine_.appendText(executionState == vadedi::VESK_EXECMODE_Stop ? " E simulation_stopped\n"
                                                                           : " E simulation_breakpoint_hit\n");
    }
    if (!stream.flush())
        owner_->outputFailed(stream);
    else if (stateLine_.failed)
        owner_->tracingFailed(nullptr);
    else if (stateLine_.length && !stream.write(stateLine_.data, stateLine_.length))
        owner_->outputFailed(stream);
}

}  // namespace korrin
