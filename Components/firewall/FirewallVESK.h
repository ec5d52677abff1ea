#pragma once

// The firewall as a debug target: the controller's registers and those of all 32
// components, each register's id its offset in the programming window. A debugger's
// access goes through the firewall's register decoder as a secure 32-bit access of that
// offset would, side effects, errors and trace events included; a write the firewall
// refuses is answered with a general error.

#include "Framework/Debug/VESKInterface.h"

namespace Firewall_ns {

class Firewall;

class Firewall_VESK : public pl::VESKInterface
{
public:
    Firewall_VESK(Firewall* firewall, fab::SimulationContext* context);

    vadedi::VESKReturn_t readReg(unsigned int id, unsigned char* buffer, bool side_effects) override;
    vadedi::VESKReturn_t writeReg(unsigned int id, const unsigned char* buffer, bool side_effects) override;

private:
    void declareRegisters();
    template <class Rows>
    void addGroup(const std::string& group, const Rows& rows, uint32_t frame_start);

    Firewall* firewall;
};

}  // namespace Firewall_ns
