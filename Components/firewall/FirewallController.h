#pragma once

// The firewall controller: the firewall-wide interrupt and lockdown interfaces and the
// controller register frame (global control and status, the components' interrupt
// status and mask registers, the tamper record and identification). The frame shares
// offsets 0x000-0xFFF with component 0's frame; writes it does not claim go on there.
// It also holds the error-response flag that decides whether refused programming
// accesses end with a bus abort.

#include <array>
#include <cstdint>
#include <vector>

#include "Components/firewall/FirewallDefault.h"
#include "Components/firewall/FirewallInterrupts.h"
#include "Components/firewall/RegisterModel.h"

namespace fab {
class Signal;
}

namespace FirewallController_ns {

class register_map_controller_t
{
public:
    // The registers kept as models, in table order.
    enum Model : unsigned
    {
        FW_CTRL,
        FW_ST,
        FW_TMP_TA,
        FW_TMP_TP,
        FW_TMP_MID,
        FW_TMP_CTRL,
        ModelCount
    };
    using Description = Register::register_description_t<uint32_t>;
    using Model_t = Register::register_model_t<uint32_t, register_map_controller_t>;

    // What an offset of the frame holds.
    enum class Decoded
    {
        Model,
        ComponentStatus,  // FC<n>_INT_ST
        FirewallStatus,   // FW_INT_ST
        ComponentMask,    // FC<n>_INT_MSK
        Identification,   // IIDR
        Architecture,     // AIDR
        Nothing
    };
    struct FrameTarget
    {
        Decoded kind;
        Model model;  // for Decoded::Model
    };
    using FrameRow = Register::register_frame_row_t<FrameTarget>;

    static const std::array<Description, ModelCount>& descriptions();
    // The frame's table in offset order, named registers the frame does not hold
    // included.
    static const std::vector<FrameRow>& frame();
    // Whether the frame holds a register at `offset`.
    static bool decodes(uint32_t offset);

    // Nothing is read through the pointers before they are set.
    register_map_controller_t(Firewall_ns::InterruptInterface* interrupts = nullptr,
                              Firewall_ns::LockdownInterface* lockdown = nullptr,
                              const Firewall_ns::FirewallDefault* config = nullptr);

    // 0 for an offset the frame does not decode.
    uint32_t read(uint32_t offset, bool secure);
    // true when the frame claims and accepts the write.
    bool write(uint32_t offset, uint32_t value, bool secure);
    // The tamper record back to its reset values.
    void fc_reset();

    // Set from construction until software writes FW_CTRL with bit 0 clear.
    bool error_response() const { return error_response_flag; }

private:
    uint32_t onControlWrite(uint32_t written);
    bool refuseUnderLockdown(bool secure);

    std::array<Model_t, ModelCount> models;
    bool error_response_flag = true;
    Firewall_ns::InterruptInterface* interrupts;
    Firewall_ns::LockdownInterface* lockdown;
    const Firewall_ns::FirewallDefault* config;
};

class FirewallController
{
public:
    FirewallController() = default;
    // The register map points into the controller.
    FirewallController(const FirewallController&) = delete;
    FirewallController& operator=(const FirewallController&) = delete;

    // Takes a copy of component 0's configuration and binds the interrupt interface to
    // the firewall's two outputs.
    void init(const Firewall_ns::FirewallDefault& config, fab::Signal* irq, fab::Signal* tamper);

    Firewall_ns::InterruptInterface& getInterruptInterface() { return interrupts; }
    Firewall_ns::LockdownInterface& getLockdownInterface() { return lockdown; }
    register_map_controller_t& getRegisterMap() { return registers; }

    // The level of the firewall's lockdown input, passed on to the lockdown interface.
    void setLockdownInterface(bool lockdown_input);

private:
    Firewall_ns::FirewallDefault config;
    register_map_controller_t registers;
    Firewall_ns::InterruptInterface interrupts;
    Firewall_ns::LockdownInterface lockdown;
    bool lockdown_input = false;
};

}  // namespace FirewallController_ns
