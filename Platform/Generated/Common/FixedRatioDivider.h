#pragma once

// A clock divider child whose ratio its parent owns: the parent writes "mul" = 1 and
// "div" = 1 into the child's parameters, overriding any value given, and publishes the
// child through a filter that hides both, so that only the parent's rate calls change
// the ratio.

#include "Framework/Components/Core/FABParams.h"
#include "Platform/Generated/GeneratedComponentTables.h"

namespace IoT_Halvane_2400_NMS {

constexpr ParameterRecord FixedRatioDividerEntries[] = {
    setByParent(intParameter(0x10000010, "mul",
                             "Clock Rate Multiplier. This parameter is not exposed via VESK and can only be set in Morvic",
                             FullRangeMin, FullRangeMax, 1, "1")),
    setByParent(intParameter(0x10000011, "div",
                             "Clock Rate Divider. This parameter is not exposed via VESK and can only be set in Morvic",
                             FullRangeMin, FullRangeMax, 1, "1")),
};

using FixedRatioDividerFilter = TableParameterFilter<FixedRatioDividerEntries>;

inline void fixRatioOneToOne(const GeneratedComponentBase&, fab::Params& divider)
{
    fab::Params::ParamRef(divider, "mul") = 1ul;
    fab::Params::ParamRef(divider, "div") = 1ul;
}

// The child entry of such a divider named `instance`.
constexpr GeneratedChild fixedRatioDivider(const char* instance, fab::ComponentFactory* (*getFactory)())
{
    return {instance, getFactory, makeFilter<FixedRatioDividerFilter>, fixRatioOneToOne};
}

}  // namespace IoT_Halvane_2400_NMS
