#pragma once

// What the firewall part tests share: parameter sets as the runtime hands them over
// (every published parameter at its default, then the values a container fixes), the
// enclave's firewall, and a receiver that logs the levels of a firewall output.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Components/firewall/FirewallDefault.h"
#include "Components/firewall/FirewallParameters.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/Signal.h"

namespace firewall_test {

using Assignments = std::initializer_list<std::pair<const char*, std::string>>;

// A list giving every component of a firewall the same entry.
inline std::string forAll(const std::string& entry)
{
    std::string list = entry;
    for (int n = 1; n < 32; ++n)
        list += "," + entry;
    return list;
}

// Every published parameter at its published default, then `values`.
inline fab::Params firewallParams(Assignments values = {})
{
    fab::Params params;
    for (const Firewall_ns::FirewallParameter& row : Firewall_ns::firewallParameters()) {
        const vadedi::VESKParameterInfo_t info = Firewall_ns::publishedInfo(row);
        params.set(row.name, row.isList ? std::string(info.defaultString) : std::to_string(info.defaultValue));
    }
    for (const auto& value : values)
        params.set(value.first, value.second);
    return params;
}

// The values the secure enclave fixes for its firewall.
inline fab::Params enclaveFirewallParams()
{
    return firewallParams({{"NUM_FC", "1"},
                           {"LDE_LVL", "0"},
                           {"SE_LVL", "1"},
                           {"SRE_LVL", "0"},
                           {"PE_LVL", "0x1,0x2"},
                           {"ME_LVL", "0x0,0x2"},
                           {"TE_LVL", "0x0,0x2"},
                           {"RSE_LVL", "0x1,0x0"},
                           {"NUM_RGN", "0x2,0x7"},
                           {"MNRS", "0x7,0x7"},
                           {"MXRS", "0x15,0x20"},
                           {"NUM_MPE", "0x0,0x0"},
                           {"SINGLE_MST", "0x1,0x1"},
                           {"MA_SPT", "0x0,0x1"},
                           {"SH_SPT", "0x0,0x0"},
                           {"INST_SPT", "0x1,0x1"},
                           {"PRIV_SPT", "0x1,0x1"},
                           {"MST_ID_WIDTH", "0x0,0x0"},
                           {"PROT_SIZE", "0x15,0x20"},
                           {"BYPASS_IF_ST", "1"}});
}

inline Firewall_ns::FirewallDefault configuration(uint8_t fc_id, Assignments values = {})
{
    return Firewall_ns::FirewallDefault(fc_id, firewallParams(values), nullptr);
}

using Messages = std::vector<std::pair<std::string, int>>;

// Listens on a component's "$control" port, as its parent would, and keeps the
// messages (text, severity) the component sends.
class MessageLog
{
public:
    explicit MessageLog(fab::Component& component)
    {
        port.message.addBinding(fab::memberBinding(this, &MessageLog::onMessage));
        port.connectTo(component.findPort("$control"), fab::EdgeLabelPtr());
    }
    Messages messages;

private:
    void onMessage(const std::string& text, int level) { messages.emplace_back(text, level); }
    fab::FABControlProtocol port;
};

// Receives one firewall output and logs each level driven on it.
class LevelLog
{
public:
    LevelLog()
    {
        receiver.setValue.addBinding(fab::memberBinding(this, &LevelLog::onLevel));
        output >> receiver;
    }

    fab::Signal output;  // what the firewall drives
    std::vector<fab::Signal::State> levels;

    bool lastIs(fab::Signal::State level) const { return !levels.empty() && levels.back() == level; }

private:
    void onLevel(fab::Signal::State level) { levels.push_back(level); }
    fab::Signal receiver;
};

}  // namespace firewall_test
