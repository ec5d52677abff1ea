#pragma once

// What a firewall component records for software: faults (accesses it denied) and
// errors (accesses it allowed that failed downstream). Each kind keeps one queue per
// security bank, oldest first; software reads the oldest entry of its bank through the
// register views below and removes it through a control register. Both queues of one
// kind hold at most 256 entries together; an event beyond that is dropped and raises
// the kind's overflow interrupt.

#include <cstdint>
#include <deque>

#include "Components/firewall/FirewallInterrupts.h"
#include "Components/firewall/FirewallRegion.h"

namespace pv {
class RemapDecisionGroup;
}

namespace FirewallComponent_ns {

// Types 0 (the protection decision's) and 1 are recorded, others dropped.
enum FAULT_TYPE : uint32_t
{
    FAULT_PROTECTION = 0,
    FAULT_TYPE_1 = 1
};

struct FaultField
{
    uint32_t type = 0;
    MPE access;  // the access's single kind bit, its master
    bool instruction = false;
    uint64_t address = 0;
    bool valid = false;
};

struct ErrorDetectionField
{
    bool valid = false;
    uint32_t master_id = 0;
    uint32_t security = 0;  // 1 secure
    uint32_t privilege = 0;  // 1 privileged
    uint32_t type = 0;       // TRANS_TYPE
    uint32_t instruction = 0;
    uint64_t address = 0;
};

// The two banks of one kind of record; `Field` has a `valid` member.
template <class Field>
class BankedRecords
{
public:
    static constexpr std::size_t Capacity = 256;

    bool full() const { return banks[0].size() + banks[1].size() >= Capacity; }
    void append(unsigned bank, const Field& field) { banks[bank].push_back(field); }
    // The oldest entry of the bank, or null when the bank is empty or it is not valid.
    const Field* front(unsigned bank) const
    {
        return banks[bank].empty() || !banks[bank].front().valid ? nullptr : &banks[bank].front();
    }
    bool holdsOne(unsigned bank) const { return banks[bank].size() == 1; }
    void removeFront(unsigned bank)
    {
        if (front(bank))
            banks[bank].pop_front();
    }

private:
    std::deque<Field> banks[2];  // non-secure, secure
};

class FaultHandler
{
public:
    FaultHandler(const Firewall_ns::FirewallDefault* config, Firewall_ns::InterruptInterface* interrupts);

    // false when the type is not recorded or the queues are full.
    bool add_fault(const MPE& access, bool instruction, uint64_t address, FAULT_TYPE type);
    bool isEnabled() const { return enabled; }
    // No register or input of the firewall sets it, so denied pages leave no record
    // unless a model built on the firewall switches it on.
    void set_enabled(bool value) { enabled = value; }

    // The oldest fault of the reader's bank; 0 when there is none.
    uint32_t read_fe_tal(bool secure) const;
    uint32_t read_fe_tau(bool secure) const;
    uint32_t read_fe_tp(bool secure) const;
    uint32_t read_fe_mid(bool secure) const;
    uint32_t read_fe_ctrl(bool secure) const;
    // Bit 0 removes the oldest fault of the writer's bank.
    bool update_fe_ctrl(uint32_t value, bool secure);

    // The fault control bits of PE_CTRL and PE_ST.
    bool write_pe_ctrl_fault(uint32_t value, bool secure);
    uint32_t read_pe_ctrl_fault(bool secure) const;
    uint32_t read_pe_st_fault(bool secure) const;

private:
    const FaultField* oldest(bool secure) const;

    bool enabled = false;
    bool control_bit4 = false;
    uint32_t control_field = 0;  // bits 3:2
    bool control_bit1 = false;
    bool control_bit0 = true;
    BankedRecords<FaultField> records;
    Firewall_ns::InterruptInterface* interrupts;
    const Firewall_ns::FirewallDefault* config;
};

class Monitor
{
public:
    Monitor(const Firewall_ns::FirewallDefault* config, Firewall_ns::InterruptInterface* interrupts,
            pv::RemapDecisionGroup* decisions);

    // Records nothing, and answers true, while monitoring is off; false when the
    // queues are full.
    bool add_error(const MPE& access, bool instruction, uint64_t address);
    bool isEnabled() const { return config->me_lvl != 0 && enabled; }

    // Bit 31 switches monitoring; every decision of the component is taken again.
    bool update_me_ctrl(uint32_t value, bool secure);
    uint32_t read_me_ctrl(bool secure) const;
    uint32_t read_me_st(bool secure) const;

    // The oldest error of the reader's bank; 0 when there is none.
    uint32_t read_edr_tal(bool secure) const;
    // Only under ME.2, else a configuration access error and 0.
    uint32_t read_edr_tau(bool secure);
    uint32_t read_edr_tp(bool secure) const;
    uint32_t read_edr_ctrl(bool secure) const;
    // Bit 0 removes the oldest error of the writer's bank.
    bool update_edr_ctrl(uint32_t value, bool secure);

private:
    const ErrorDetectionField* oldest(bool secure) const;

    bool enabled = false;
    const Firewall_ns::FirewallDefault* config;
    Firewall_ns::InterruptInterface* interrupts;
    pv::RemapDecisionGroup* decisions;
    BankedRecords<ErrorDetectionField> records;
};

}  // namespace FirewallComponent_ns
