#pragma once

// The OR gates of the platform: one signal output that is Set while an input the gate
// looks at is Set, else Clear, passed on only when it changes and only when the output is
// connected. A gate is its shape: how many inputs it has, which inputs its OR looks at,
// and what its diagnostic lines begin with.
//
//   Component__WideOrGate: eight inputs, the look stops at the first unconnected input,
//   lines begin with the instance path.
//   Component__Orvex_SE_Interrupt_Collator (OrvexSEInterruptCollator.h): 128 inputs, all
//   of them looked at, lines begin with the component name.

#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/Signal_63.h"

namespace IoT_Halvane_2400_NMS {

enum class OrGateScan : uint8_t
{
    UpToFirstUnconnected,  // inputs after the first unconnected one are not looked at
    AllInputs,
};

enum class OrGatePrefix : uint8_t
{
    InstancePath,
    ComponentName,
};

struct OrGateShape
{
    unsigned inputs;
    OrGateScan scan;
    OrGatePrefix prefix;
    GeneratedProperties properties;
};

// The levels of one gate and its OR, over the gate's ports.
class OrGateLogic
{
public:
    // `inputs` (shape.inputs of them), `output` and `diagnostics` belong to the gate.
    OrGateLogic(const OrGateShape& shape, Signal_63* inputs, Signal_63& output, std::string prefix,
                const uint32_t& diagnostics);

    void setInput(uint32_t index, fab::Signal::State state);
    fab::Signal::State calculate() const;
    // Every input and the output become Clear; nothing is driven.
    void clear();

private:
    bool diagnosing() const { return diagnostics > 3; }
    bool looksAt(unsigned index) const;

    const OrGateShape& shape;
    Signal_63* inputs;
    Signal_63& output;
    const std::string prefix;
    const uint32_t& diagnostics;
    std::vector<fab::Signal::State> inputStates;
    fab::Signal::State outputState = fab::Signal::Clear;
};

template <class Component, class DebugTarget, const OrGateShape& Shape>
class OrGate : public GeneratedComponent<Component, DebugTarget>
{
public:
    static constexpr unsigned InputCount = Shape.inputs;

    OrGate(const char* name, fab::SimulationContext* context, const fab::Params& params)
        : GeneratedComponent<Component, DebugTarget>(name, context, params),
          logic(Shape, input, output,
                Shape.prefix == OrGatePrefix::InstancePath ? this->getInstancePath()
                                                           : std::string(Shape.properties.componentName),
                diagnostics)
    {
        for (uint32_t index = 0; index < InputCount; ++index)
            input[index].setValue.bind_vector_behaviour(index, this, &OrGate::abstract_port__input__setValue);
    }

    static const GeneratedDescription& describe()
    {
        static const PropertyTable properties = makePropertyTable(Shape.properties);
        static const GeneratedParameter parameters[] = {
            parameter<&OrGate::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        };
        static const GeneratedDescription description{properties.data(), parameters};
        return description;
    }

    void abstract_port__input__setValue(uint32_t index, fab::Signal::State state) { logic.setInput(index, state); }
    fab::Signal::State calculate() const { return logic.calculate(); }
    void init() override { logic.clear(); }

    Signal_63 output;
    Signal_63 input[InputCount];

protected:
    void add_abstractports__() override
    {
        this->publishMasterPort("output", output);
        for (unsigned index = 0; index < InputCount; ++index)
            this->publishSlavePortIndex("input", input[index], index);
    }

private:
    uint32_t diagnostics = 0;
    OrGateLogic logic;
};

inline constexpr OrGateShape WideOrGateShape{
    8,
    OrGateScan::UpToFirstUnconnected,
    OrGatePrefix::InstancePath,
    {"WideOrGate", "Other", "Or Gate with up to 8 inputs", "unreleased", "docs/ARCHITECTURE.md"},
};

class Component__WideOrGate : public OrGate<Component__WideOrGate, Component__WideOrGate_VESK, WideOrGateShape>
{
public:
    using OrGate::OrGate;
};
HALVANE_GENERATED_FACTORY(WideOrGate)

}  // namespace IoT_Halvane_2400_NMS
