#pragma once

// Component__Orvex_SE_Interrupt_Collator: the secure enclave's 128 masked interrupt lines
// as one line, their OR. Every input is looked at, connected or not.

#include "Platform/Generated/Common/WideOrGate.h"

namespace IoT_Halvane_2400_NMS {

inline constexpr OrGateShape InterruptCollatorShape{
    128,
    OrGateScan::AllInputs,
    OrGatePrefix::ComponentName,
    {"Orvex_SE_Interrupt_Collator", "Other", "Orvex SE Interrupt Collator - Or Gate with up to 128 inputs",
     "unreleased"},
};

class Component__Orvex_SE_Interrupt_Collator
    : public OrGate<Component__Orvex_SE_Interrupt_Collator, Component__Orvex_SE_Interrupt_Collator_VESK,
                    InterruptCollatorShape>
{
public:
    using OrGate::OrGate;
};
HALVANE_GENERATED_FACTORY(Orvex_SE_Interrupt_Collator)

}  // namespace IoT_Halvane_2400_NMS
