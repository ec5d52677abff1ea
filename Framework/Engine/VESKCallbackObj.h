#pragma once

// The callback object the engine registers on every component debug target when it sets
// up debugging: it turns the target's notifications into traces and its output strings
// into console output.

#include <array>
#include <cstdint>
#include <string>

#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESK.h"

namespace zav {

class SimulationEngine;

class VESKCallbackObj : public vadedi::VESKCallbackObj
{
public:
    // Neither `engine` nor `target` is owned.
    VESKCallbackObj(SimulationEngine* engine, vadedi::VESK* target, const std::string& instanceName);
    // Takes itself off the target while the engine still knows the target.
    ~VESKCallbackObj() override;
    VESKCallbackObj(const VESKCallbackObj&) = delete;
    VESKCallbackObj& operator=(const VESKCallbackObj&) = delete;

    // Registers on the target for its strings only; the target's answer.
    vadedi::VESKReturn_t attach();
    // Registers again, now also for `type`; the target's answer.
    vadedi::VESKReturn_t askFor(vadedi::VESKCallbackType_t type);
    const std::string& getInstanceName() const { return m_instanceName; }

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev) override;
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    // Writes the text unchanged to standard output.
    void doString(const char* text) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    // Seen as the mode change "reset done".
    void reset(uint32_t resetLevel) override;
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}

private:
    SimulationEngine* m_engine;
    vadedi::VESK* m_target;
    std::string m_instanceName;
    std::array<char, vadedi::VESK_CB_COUNT> m_enabled{};
    vadedi::CAInterfaceRegistry m_interfaces;
};

}  // namespace zav
