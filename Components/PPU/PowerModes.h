#pragma once

// The power modes a P-Channel request names, and the trace sources of power transitions
// on a P-Channel. A PSTATE carries the power mode in bits 3 to 0 and the operating mode
// in bits 7 to 4, so only PSTATEs with operating mode 0 name a mode of this list.

#include <cstdint>
#include <utility>
#include <vector>

#include "Framework/Components/Trace/FABTraceSource.h"

namespace fab {
namespace pchannel {

enum power_mode_enum_t : uint32_t
{
    OFF = 0,
    OFF_EMU = 1,
    MEM_RET = 2,
    MEM_RET_EMU = 3,
    LOGIC_RET = 4,
    FULL_RET = 5,
    MEM_OFF = 6,
    FUNC_RET = 7,
    ON = 8,
    WARM_RST = 9,
    DBG_RECOV = 10,
    power_mode_enum_t_last = 11,
};

// Both columns hold twelve entries, the end marker included.
const power_mode_enum_t* get_enumerator_list(power_mode_enum_t);
const char* const* get_enumerator_symbol_names(power_mode_enum_t);

// The symbol of a power mode, or null for a value that names none (the end marker and
// every PSTATE with an operating mode).
const char* power_mode_name(uint32_t pstate);

class static_pchannel_power_trace_t
    : public trace_source_t<void(power_mode_enum_t, power_mode_enum_t), trace_source_details::default_allocator>
{
public:
    void init() override;
};

class dynamic_pchannel_power_trace_t
    : public trace_source_t<void(power_mode_enum_t, power_mode_enum_t, unsigned int),
                            trace_source_details::default_allocator>
{
public:
    void init() override;
};

}  // namespace pchannel
}  // namespace fab

// Trace fields of power-mode type show the modes by name (not the end marker).
template <>
struct trace_source_details::enum_symbol_table<fab::pchannel::power_mode_enum_t>
{
    static std::vector<std::pair<unsigned, const char*>> get();
};
