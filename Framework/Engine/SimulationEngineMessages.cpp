// Messages of components and of the engine's services: reported by level, told to the
// host's error callbacks when they are errors, sent to the debug server's clients, and a
// fatal one ends the simulation.

#include <vector>

#include "Framework/Engine/SimulationEngine.h"

namespace zav {

namespace {

const char* labelOf(int level)
{
    switch (level) {
    case 0:
        return "WARNING";
    case 2:
        return "DEBUG";
    case -1:
        return "ERROR";
    case -2:
        return "FATAL ERROR";
    default:
        return "INFO";
    }
}

}  // namespace

void SimulationEngine::message(const std::string& text, int level)
{
    zav_report_handler_if* reports =
        simcontrol_ && simcontrol_->get_report_handler() ? simcontrol_->get_report_handler()
                                                         : zav_get_curr_report_handler();
    const char* id = name_.c_str();
    const char* file = "(unknown)";
    // A component's info and debug always show when the platform is the only subsystem.
    const bool alwaysShown = componentMessage_ && singleSubsystem_;
    switch (level) {
    case 0:
        reports->report_warning(id, file, 0, "%s", text.c_str());
        break;
    case 2:
        reports->report_info_verb(alwaysShown ? 0 : 500, id, file, 0, "%s", text.c_str());
        break;
    case -1:
        ++errorCount_;
        reports->report_error(id, file, 0, "%s", text.c_str());
        break;
    case -2:
        ++errorCount_;
        reports->report_fatal(id, file, 0, "%s", text.c_str());
        break;
    default:
        if (alwaysShown)
            reports->report_info_verb(0, id, file, 0, "%s", text.c_str());
        else
            reports->report_info(id, file, 0, "%s", text.c_str());
        break;
    }
    const char* label = labelOf(level);
    if (level == -1 || level == -2) {
        const std::string labelled = std::string(label) + ": " + text;
        std::vector<vadedi::VESKErrorCallback*> callbacks;
        {
            TxCriticalSection lock(errorCallbacksMutex_, "error callbacks mutex for message");
            callbacks.assign(errorCallbacks_.begin(), errorCallbacks_.end());
        }
        for (vadedi::VESKErrorCallback* callback : callbacks)
            if (callback)
                callback->Error(2, 12, 0, labelled.c_str());
    }
    quentaGlobalInstance_->emitLogMessage(text, label);
    if (level == -2)
        shutdown();
}

}  // namespace zav
