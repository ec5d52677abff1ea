/*
 * Drives one output from an array of inputs as a logical OR, sending only when the result changes.
 * An input change arrives with its index, is stored, and the OR is then worked out afresh from the
 * stored states. Those states and the last result are what init clears, so a restarted gate
 * compares against Clear.
 */
#include "Platform/Generated/WideOrGate.h"

#include <algorithm>
#include <iostream>

namespace IoT_Halvane_2400_NMS {

namespace {

const char* stateText(fab::Signal::State state)
{
    return state == fab::Signal::Set ? "Set" : "Clear";
}

}  // namespace

Component__WideOrGate::Component__WideOrGate(const char* name, fab::SimulationContext* context,
                                             const fab::Params& params)
    : GeneratedComponent(name, context, params), instancePath(getInstancePath())
{
    std::fill(std::begin(inputStates), std::end(inputStates), fab::Signal::Clear);
    // Binding the index lets one handler serve the whole array and know which input called.
    for (uint32_t index = 0; index < InputCount; ++index)
        input[index].setValue.bind_vector_behaviour(index, this, &Component__WideOrGate::abstract_port__input__setValue);
}

const GeneratedDescription& Component__WideOrGate::describe()
{
    static const PropertyTable properties = makePropertyTable(
        {"WideOrGate", "Other", "Or Gate with up to 8 inputs", "unreleased", "docs/ARCHITECTURE.md"});
    static const GeneratedParameter parameters[] = {
        parameter<&Component__WideOrGate::diagnostics>(
            intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
    };
    static const GeneratedDescription description{properties.data(), parameters};
    return description;
}

void Component__WideOrGate::add_abstractports__()
{
    publishMasterPort("output", output);
    for (unsigned index = 0; index < InputCount; ++index)
        publishSlavePortIndex("input", input[index], index);
}

void Component__WideOrGate::init()
{
    // Nothing is sent from here; the output is next driven when a calculation gives Set.
    std::fill(std::begin(inputStates), std::end(inputStates), fab::Signal::Clear);
    outputState = fab::Signal::Clear;
}

void Component__WideOrGate::abstract_port__input__setValue(uint32_t index, fab::Signal::State state)
{
    if (diagnosing())
        std::cout << instancePath << "::setvalue(" << index << "," << stateText(state) << ")\n";
    // The range test comes first because it guards the array read; a repeated state ends here too.
    if (index >= InputCount || state == inputStates[index])
        return;
    // Stored before the calculation, which reads the array and not the argument.
    inputStates[index] = state;
    const fab::Signal::State result = calculate();
    if (diagnosing())
        std::cout << instancePath << " calculation returned " << stateText(result) << "\n";
    // With connected inputs 0, 1 and 2, and 0 and 2 Set, clearing 0 still gives Set through 2, so
    // nothing is sent.
    if (result == outputState)
        return;
    // Kept even when the output is unconnected, so later comparisons stay right.
    outputState = result;
    if (output.setValue.empty())
        return;
    if (diagnosing())
        std::cout << instancePath << " returning " << stateText(outputState) << "\n";
    output.setValue(outputState);
}

fab::Signal::State Component__WideOrGate::calculate()
{
    // The look stops at the first unconnected input.
    for (unsigned index = 0; index < InputCount && !input[index].setValue.getPeers().empty(); ++index) {
        if (diagnosing())
            std::cout << instancePath << " using input " << index << " which is "
                      << (inputStates[index] == fab::Signal::Set ? "set" : "clear") << "\n";
        if (inputStates[index] == fab::Signal::Set)
            return fab::Signal::Set;
    }
    return fab::Signal::Clear;
}

}  // namespace IoT_Halvane_2400_NMS
