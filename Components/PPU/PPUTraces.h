#pragma once

// The trace sources of a power policy unit's power-mode logic: transition outcomes, the
// OFF lock, the PACTIVE port, wake requests and the key registers at a power state
// change.

#include <utility>
#include <vector>

#include "Framework/Components/Trace/FABTraceSource.h"

namespace PPUv1NS {

enum ppu_transition_status_enum_t : unsigned
{
    TRANS_START,
    TRANS_PEND,
    TRANS_RESUME,
    TRANS_ACCEPT,
    TRANS_DENY,
    TRANS_UNSUPPORTED,
    TRANS_IGNORED,
    ppu_transition_status_enum_t_last
};

enum ppu_offlock_status_enum_t : unsigned
{
    LOCK_ENABLE,
    LOCK_DISABLE,
    LOCK_DISABLE_ONETIME,
    LOCK_ACTIVE,
    ppu_offlock_status_enum_t_last
};

enum ppu_pactive_port_status_enum_t : unsigned
{
    RECEIVE_SIG,
    SEND_SIG,
    RECEIVE_WAKEUP_SIG,
    ppu_pactive_port_status_enum_t_last
};

class trace_ppu_transition_status_t : public trace_source_t<void(ppu_transition_status_enum_t)>
{
public:
    void init() override;
};

class trace_ppu_offlock_status_t : public trace_source_t<void(ppu_offlock_status_enum_t)>
{
public:
    void init() override;
};

class trace_ppu_pactive_port_status_t : public trace_source_t<void(ppu_pactive_port_status_enum_t, unsigned int)>
{
public:
    void init() override;
};

class trace_ppu_wake_request_fail_t : public trace_source_t<void(unsigned int, unsigned int)>
{
public:
    void init() override;
};

// Fired with "Set" or "CLR".
class trace_ppu_wakerequest_t : public trace_source_t<void(trace_fixed_length_string<60u>)>
{
public:
    void init() override;
};

// Source, then PPU_PWSR, PPU_PWPR, PPU_IESR, PPU_ISR and PPU_DISR.
class trace_ppu_key_registers_when_pwr_state_change_t
    : public trace_source_t<void(trace_fixed_length_string<30u>, unsigned int, unsigned int, unsigned int,
                                 unsigned int, unsigned int)>
{
public:
    void init() override;
};

}  // namespace PPUv1NS

template <>
struct trace_source_details::enum_symbol_table<PPUv1NS::ppu_transition_status_enum_t>
{
    static std::vector<std::pair<unsigned, const char*>> get();
};
template <>
struct trace_source_details::enum_symbol_table<PPUv1NS::ppu_offlock_status_enum_t>
{
    static std::vector<std::pair<unsigned, const char*>> get();
};
template <>
struct trace_source_details::enum_symbol_table<PPUv1NS::ppu_pactive_port_status_enum_t>
{
    static std::vector<std::pair<unsigned, const char*>> get();
};
