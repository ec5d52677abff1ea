#include "Components/firewall/FirewallVESK.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Components/firewall/Firewall.h"
#include "Platform/Generated/GeneratedComponentTables.h"

namespace Firewall_ns {

Firewall_VESK::Firewall_VESK(Firewall* owner, fab::SimulationContext* context)
    : pl::VESKInterface(owner->getName(), context), firewall(owner)
{
    vadedi::AssignString(features.targetName, "Firewall", sizeof features.targetName);
    vadedi::AssignString(features.targetVersion, IoT_Halvane_2400_NMS::ReleaseVersionText,
                         sizeof features.targetVersion);
    // Thousands of registers, and a debugger seldom looks at them.
    declareRegistersWhenNeeded(fastdelegate::MakeDelegate(this, &Firewall_VESK::declareRegisters));
}

void Firewall_VESK::declareRegisters()
{
    addGroup("Register FW0", FirewallController_ns::register_map_controller_t::frame(), 0);
    for (uint32_t n = 0; n < FirewallComponentCount; ++n)
        addGroup("Register FW" + std::to_string(n), FirewallComponent_ns::RegisterMap_Component::frame(),
                 n * FirewallComponent_ns::FirewallComponent::FrameSize);
}

template <class Rows>
void Firewall_VESK::addGroup(const std::string& group, const Rows& rows, uint32_t frame_start)
{
    // Every register of the table, in offset order (rows interleave, as RGN_MIDn and
    // RGN_MPLn do).
    std::vector<std::pair<uint32_t, std::string>> registers;
    for (const auto& row : rows)
        for (uint32_t index = 0; index < row.count; ++index)
            registers.emplace_back(row.offsetOf(index), row.nameOf(index));
    std::sort(registers.begin(), registers.end());
    startGroup(group, fastdelegate::MakeDelegate(this, &Firewall_VESK::readReg),
               fastdelegate::MakeDelegate(this, &Firewall_VESK::writeReg), false);
    for (const auto& entry : registers)
        addReg(entry.second, frame_start + entry.first, 32, group, vadedi::VESK_REG_READ_WRITE, false,
               vadedi::VESK_REGTYPE_HEX, -1);
}

vadedi::VESKReturn_t Firewall_VESK::readReg(unsigned int id, unsigned char* buffer, bool)
{
    uint32_t value = 0;
    firewall->readReg(id, true, &value);
    std::memcpy(buffer, &value, sizeof value);
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t Firewall_VESK::writeReg(unsigned int id, const unsigned char* buffer, bool)
{
    uint32_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    // A write the firewall refuses raises its configuration access error as a bus write
    // does; the debugger is answered success all the same.
    firewall->writeReg(id, true, value);
    return vadedi::VESK_STATUS_OK;
}

}  // namespace Firewall_ns
