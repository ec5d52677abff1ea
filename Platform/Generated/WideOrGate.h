#pragma once

// Component__WideOrGate: the OR of up to eight signals. The output is Set while one of
// the inputs up to the first unconnected one is Set, else Clear; it is passed on only
// when it changes, and only when the output is connected.

#include <cstdint>
#include <string>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/Signal_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__WideOrGate : public GeneratedComponent<Component__WideOrGate, Component__WideOrGate_VESK>
{
public:
    static constexpr unsigned InputCount = 8;

    Component__WideOrGate(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void abstract_port__input__setValue(uint32_t index, fab::Signal::State state);
    fab::Signal::State calculate();
    // Every input and the output become Clear.
    void init() override;

    Signal_63 output;
    Signal_63 input[InputCount];

protected:
    void add_abstractports__() override;

private:
    bool diagnosing() const { return diagnostics > 3; }

    fab::Signal::State inputStates[InputCount];
    fab::Signal::State outputState = fab::Signal::Clear;
    uint32_t diagnostics = 0;
    const std::string instancePath;
};
HALVANE_GENERATED_FACTORY(WideOrGate)

}  // namespace IoT_Halvane_2400_NMS
