#include "Components/PPU/PPUParameters.h"

#include <sstream>
#include <stdexcept>

#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABParams.h"

namespace PPUv1NS {

namespace {

constexpr auto Int = vadedi::VESK_PARAM_INT;
constexpr auto Bool = vadedi::VESK_PARAM_BOOL;
constexpr const char* SupportLevels = " (0: not supported, 1: static mode only, 2: both dynamic & static mode)";

std::string support(const char* mode)
{
    return std::string(mode) + SupportLevels;
}

const vadedi::VESKParameterInfo_t& infoOf(const char* name)
{
    for (const vadedi::VESKParameterInfo_t& info : Parameters)
        if (std::string(name) == info.name)
            return info;
    throw std::logic_error(std::string("no power policy unit parameter ") + name);
}

}  // namespace

const vadedi::VESKParameterInfo_t Parameters[ParameterCount] = {
    {0, "is_core_ppu", Bool, "PPU is core_ppu type which means wake_request would wait till PPU is OFF/OFF_EMU", 0, 0,
     1, 0, ""},
    {1, "device_channels", Int, "Number of device channels (0: P-Channel, 1-8: Q-Channels)", 0, 0, 8, 0, ""},
    {2, "default_power_state_on", Bool, "Default power state ON", 0, 0, 1, 0, ""},
    {3, "default_pwr_dyn_en", Bool, "Whether to enable dynamic power mode transition by default", 0, 0, 1, 0, ""},
    {4, "func_ret", Int, support("Functional Retention").c_str(), 0, 0, 2, 0, ""},
    {5, "mem_off", Int, support("Memory Off").c_str(), 0, 0, 2, 0, ""},
    {6, "full_ret", Int, support("Full Retention").c_str(), 0, 0, 2, 0, ""},
    {7, "mem_ret", Int, support("Memory Retention").c_str(), 0, 0, 2, 0, ""},
    {8, "off_emu", Int, support("Emulated Off").c_str(), 0, 0, 2, 0, ""},
    {9, "dbg_recov", Int, support("Debug Recovery Reset").c_str(), 0, 0, 2, 0, ""},
    {10, "mem_ret_emu", Int, support("Emulated Memory Retention").c_str(), 0, 0, 2, 0, ""},
    {11, "dynamic_off", Bool, "Dynamic Off", 0, 0, 1, 0, ""},
    {12, "dynamic_on", Bool, "Dynamic On", 0, 0, 1, 0, ""},
    {13, "logic_ret", Int, "Logic Retention (0: not supported, 1: static, 2: dynamic)", 0, 0, 2, 0, ""},
    {14, "dynamic_warm_reset", Bool, "Dynamic Warm Reset", 0, 0, 1, 0, ""},
    {15, "use_active_signal", Bool, "Use device-active signal", 0, 0, 1, 0, ""},
    {16, "default_op_dyn_en", Bool, "Whether to enable operating mode dynamic transition by default", 0, 0, 1, 0, ""},
    {17, "default_op_policy", Int, "Default operating policy", 0, 0, 15, 0, ""},
    {18, "op_active_cfg", Int, "Operating mode active configuration (0: Ladder use model, 1: Independent user model)",
     0, 0, 1, 0, ""},
    {19, "num_opmode_cfg", Int, "Number of operating modes", 0, 0, 15, 0, ""},
    {20, "lock_support", Bool, "Whether to support OFF lock feature", 0, 0, 1, 1, ""},
    {21, "RevD_support", Bool, "Whether to support Rev D locked IRQ", 0, 0, 1, 1, ""},
    {22, "revision", vadedi::VESK_PARAM_STRING, "Revision", 0, 0, 0, 0, "r1p1"},
};

uint32_t unsignedParameter(fab::Component& unit, const fab::Params& params, const char* name)
{
    const vadedi::VESKParameterInfo_t& info = infoOf(name);
    uint32_t value = uint32_t(info.defaultValue);
    params.get(name, value);
    if (value > uint64_t(info.maxValue)) {
        std::ostringstream text;
        text << unit.getHierarchicalName() << ": " << name << " is " << value << ", outside " << info.minValue
             << " to " << info.maxValue << "; used as given";
        unit.message(text.str(), 0);
    }
    return value;
}

bool boolParameter(const fab::Params& params, const char* name)
{
    bool value = infoOf(name).defaultValue != 0;
    params.get(name, value);
    return value;
}

std::string textParameter(const fab::Params& params, const char* name)
{
    std::string value = infoOf(name).defaultString;
    params.get(name, value);
    return value;
}

}  // namespace PPUv1NS
