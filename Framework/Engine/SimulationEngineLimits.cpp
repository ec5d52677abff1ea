// The cycle limit: the first processor target steps by that many cycles, and the
// simulation ends when it stops.

#include <cstdio>
#include <string>

#include "Framework/Engine/SimulationEngine.h"

namespace zav {

void SimulationEngine::runCycleLimit()
{
    vadedi::VESK* target = nullptr;
    for (vadedi::VESKTargetInfo_t* info : targetInfos_) {
        if (!info->executesSoftware)
            continue;
        const auto found = targets_.find(info->instanceName);
        if (found != targets_.end() && found->second)
            target = static_cast<vadedi::VESK*>(
                found->second->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr));
        break;
    }
    if (!target) {
        std::fputs("Warning: --cycle-limit: target not found.\n         simulation will run with unlimited cycles.\n",
                   stderr);
        veskExecPortRun();
        return;
    }
    if (cycleLimit_ > 0xFFFFFFFFu) {
        const std::string command = "Plintor-Step64:" + std::to_string(cycleLimit_);
        const vadedi::VESKReturn_t status =
            target->VESKXfaceBypass(static_cast<uint32_t>(command.size()), command.c_str(), 0, nullptr);
        if (status != vadedi::VESK_STATUS_OK) {
            if (status == vadedi::VESK_STATUS_UnknownCommand)
                std::fputs("Model does not support cyclelimit >= 2^32.\n", stderr);
            std::fputs("Fatal Error: VESKXfaceBypass(..) returned error.\n", stderr);
            std::fflush(stderr);
        }
        return;
    }
    if (target->VESKExecSingleStep(static_cast<uint32_t>(cycleLimit_), true, false) != vadedi::VESK_STATUS_OK) {
        std::fputs("Fatal Error: VESKExecSingleStep(..) returned error.\n", stderr);
        std::fflush(stderr);
    }
}

}  // namespace zav
