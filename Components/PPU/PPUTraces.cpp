/*
 * Gives the trace sources their event names, message texts and field descriptions, and gives the
 * three status enums their printable names. An init() must run before its source is registered, as
 * PPUv1::registerTraceSources does, so that the source is already named by then. The symbol tables
 * at the end turn an enum value into its name by position alone.
 */
#include "Components/PPU/PPUTraces.h"

namespace PPUv1NS {

void trace_ppu_transition_status_t::init()
{
    nameIfUnnamed("transition_status", "The current PPU transition status is %{STATUS}.");
    describe_fields("STATUS", "The status of PPU transition");
}

void trace_ppu_offlock_status_t::init()
{
    nameIfUnnamed("lock_status", "The current PPU OFF lock status is %{STATUS}.");
    describe_fields("STATUS", "The status of PPU OFF lock");
}

void trace_ppu_pactive_port_status_t::init()
{
    nameIfUnnamed("pactive_port_status", "Detected PACTIVE port signal change %{PORT_STATUS} with value %{SIG_VALUE:x}.");
    // The field pairs follow the order of the event's arguments: the port status first, then the
    // signal word passed to fireEvent.
    describe_fields("PORT_STATUS", "The status of PPU PACTIVE port", "SIG_VALUE", "The value of PACTIVE signal");
}

void trace_ppu_wake_request_fail_t::init()
{
    nameIfUnnamed("wakerequest_failed", "The wakerequest failed and PPU_ISR is %{PPU_ISR}, PPU_IESR is %{PPU_IESR}.");
    describe_fields("PPU_ISR", "The value of PPU_ISR when wakerequest is failed", "PPU_IESR",
                    "The value of PPU_IESR when wakerequest is failed");
}

void trace_ppu_wakerequest_t::init()
{
    nameIfUnnamed("receive_wakerequest", "trace the wakerequest event");
    describe_fields("Wakerequest", "PPU is receiving Wakerequest");
}

void trace_ppu_key_registers_when_pwr_state_change_t::init()
{
    nameIfUnnamed("key_registers_value_when_power_state_change",
                  "trace the key register value when power state may change");
    describe_fields("Source", "", "PPU_PWSR", "", "PPU_PWPR", "", "PPU_IESR", "", "PPU_ISR", "", "PPU_DISR", "");
}

}  // namespace PPUv1NS

namespace {

// Pairs each name with its index, so the first name stands for value 0. N comes from the array
// itself, so a table that is one name short compiles and leaves the last value without a name.
template <std::size_t N>
std::vector<std::pair<unsigned, const char*>> symbols(const char* const (&names)[N])
{
    std::vector<std::pair<unsigned, const char*>> list;
    for (unsigned value = 0; value < N; ++value)
        list.emplace_back(value, names[value]);
    return list;
}

}  // namespace

std::vector<std::pair<unsigned, const char*>>
trace_source_details::enum_symbol_table<PPUv1NS::ppu_transition_status_enum_t>::get()
{
    // The order must match ppu_transition_status_enum_t: TRANS_ACCEPT is 3 there and the fourth
    // name here. An enumerator added in the middle needs its name at the same place.
    static const char* const names[] = {"TRANS_START",  "TRANS_PEND",        "TRANS_RESUME", "TRANS_ACCEPT",
                                        "TRANS_DENY",   "TRANS_UNSUPPORTED", "TRANS_IGNORED"};
    return symbols(names);
}

std::vector<std::pair<unsigned, const char*>>
trace_source_details::enum_symbol_table<PPUv1NS::ppu_offlock_status_enum_t>::get()
{
    static const char* const names[] = {"LOCK_ENABLE", "LOCK_DISABLE", "LOCK_DISABLE_ONETIME", "LOCK_ACTIVE"};
    return symbols(names);
}

std::vector<std::pair<unsigned, const char*>>
trace_source_details::enum_symbol_table<PPUv1NS::ppu_pactive_port_status_enum_t>::get()
{
    static const char* const names[] = {"RECEIVE_SIG", "SEND_SIG", "RECEIVE_WAKEUP_SIG"};
    return symbols(names);
}
