#include "Framework/Engine/DebugTargetController.h"

namespace zav {

bool DebugTargetController::broadcastRunOrStep(zav_debug_control_if*, uint32_t)
{
    if (simcontrol_)
        simcontrol_->run();
    return true;
}

bool DebugTargetController::controlStop(zav_debug_control_if*)
{
    if (simcontrol_)
        simcontrol_->stop();
    return true;
}

}  // namespace zav
