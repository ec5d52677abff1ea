/*
 * Keeps the last level of each input and recomputes the OR when one changes. setInput records the
 * level, asks calculate() for the result and drives the output only if that differs from the level
 * stored last.
 */
#include "Platform/Generated/Common/WideOrGate.h"

#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"

namespace IoT_Halvane_2400_NMS {

namespace {

const char* orGateLevelText(fab::Signal::State state)
{
    return state == fab::Signal::Set ? "Set" : "Clear";
}

}  // namespace

// The shape, the ports and diagnostics are held by pointer or reference, so they must outlive this
// object; a later change of diagnostics shows at the next message.
OrGateLogic::OrGateLogic(const OrGateShape& shape, Signal_63* inputs, Signal_63& output, std::string prefix,
                         const uint32_t& diagnostics)
    : shape(shape), inputs(inputs), output(output), prefix(std::move(prefix)), diagnostics(diagnostics),
      inputStates(shape.inputs, fab::Signal::Clear)
{
}

void OrGateLogic::clear()
{
    inputStates.assign(shape.inputs, fab::Signal::Clear);
    outputState = fab::Signal::Clear;
}

void OrGateLogic::setInput(uint32_t index, fab::Signal::State state)
{
    if (diagnosing())
        fab::MessageStream(STDOUT_FILENO) << prefix << "::setvalue(" << index << "," << orGateLevelText(state) << ")\n";
    // The range test comes first because it guards the read of inputStates[index].
    if (index >= shape.inputs || state == inputStates[index])
        return;
    inputStates[index] = state;
    const fab::Signal::State result = calculate();
    if (diagnosing())
        fab::MessageStream(STDOUT_FILENO) << prefix << " calculation returned " << orGateLevelText(result) << "\n";
    if (result == outputState)
        return;
    // Stored even when no output is connected; a level dropped that way is not sent later.
    outputState = result;
    if (output.setValue.empty())
        return;
    if (diagnosing())
        fab::MessageStream(STDOUT_FILENO) << prefix << " returning " << orGateLevelText(outputState) << "\n";
    output.setValue(outputState);
}

bool OrGateLogic::looksAt(unsigned index) const
{
    return shape.scan == OrGateScan::AllInputs || !inputs[index].setValue.getPeers().empty();
}

fab::Signal::State OrGateLogic::calculate() const
{
    // Ends at the first input not looked at: with UpToFirstUnconnected and inputs 0, 1 and 3
    // connected, a Set on 3 leaves the result Clear.
    for (unsigned index = 0; index < shape.inputs && looksAt(index); ++index) {
        if (diagnosing())
            fab::MessageStream(STDOUT_FILENO) << prefix << " using input " << index << " which is "
                                              << (inputStates[index] == fab::Signal::Set ? "set" : "clear") << "\n";
        if (inputStates[index] == fab::Signal::Set)
            return fab::Signal::Set;
    }
    return fab::Signal::Clear;
}

}  // namespace IoT_Halvane_2400_NMS
