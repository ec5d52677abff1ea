/*
 * Gives power mode values their printable names: two parallel constant tables back the enumerator
 * lists and the range-checked lookup, the trace symbol table is built through that lookup, and two
 * trace sources set up their names and field descriptions.
 */
#include "Components/PPU/PowerModes.h"

namespace fab {
namespace pchannel {

namespace {

constexpr power_mode_enum_t Modes[] = {OFF,      OFF_EMU,  MEM_RET, MEM_RET_EMU, LOGIC_RET, FULL_RET,
                                       MEM_OFF,  FUNC_RET, ON,      WARM_RST,    DBG_RECOV, power_mode_enum_t_last};
// Indexed directly by mode value, so entries must follow the enumerators' numeric order:
// power_mode_name(1) returns "OFF_EMU".
constexpr const char* ModeNames[] = {"OFF",     "OFF_EMU",  "MEM_RET", "MEM_RET_EMU", "LOGIC_RET", "FULL_RET",
                                     "MEM_OFF", "FUNC_RET", "ON",      "WARM_RST",    "DBG_RECOV",
                                     "power_mode_enum_t_last"};
// Compares lengths only; matching order between the two tables has to be kept by hand.
static_assert(sizeof Modes / sizeof Modes[0] == sizeof ModeNames / sizeof ModeNames[0], "one name per mode");

}  // namespace

// The unnamed argument only selects the overload by its type.
const power_mode_enum_t* get_enumerator_list(power_mode_enum_t)
{
    return Modes;
}

const char* const* get_enumerator_symbol_names(power_mode_enum_t)
{
    return ModeNames;
}

const char* power_mode_name(uint32_t pstate)
{
    // The end marker counts as out of range although the table names it, so it yields null like
    // larger values.
    return pstate < power_mode_enum_t_last ? ModeNames[pstate] : nullptr;
}

void static_pchannel_power_trace_t::init()
{
    nameIfUnnamed("PSTATE_STATIC_POWER_TRANSITION", "Trace Static power mode transitions on PChannel");
    describe_fields("OLD_STATE", "POWER mode before the transition", "NEW_STATE", "POWER mode after the transition");
}

void dynamic_pchannel_power_trace_t::init()
{
    nameIfUnnamed("PSTATE_PACTIVE_POWER_TRANSITION", "Trace pactive and power mode transitions on PChannel");
    describe_fields("OLD_STATE", "Power mode before the transition", "NEW_STATE", "Power mode after the transition",
                    "DEVPACTIVE", "Integer representation of DEVPACTIVE[] signals");
}

}  // namespace pchannel
}  // namespace fab

std::vector<std::pair<unsigned, const char*>>
trace_source_details::enum_symbol_table<fab::pchannel::power_mode_enum_t>::get()
{
    std::vector<std::pair<unsigned, const char*>> symbols;
    // Stops before the end marker, so no null name enters the table.
    for (unsigned mode = 0; mode < fab::pchannel::power_mode_enum_t_last; ++mode)
        symbols.emplace_back(mode, fab::pchannel::power_mode_name(mode));
    return symbols;
}
