/*
 * Keeps the process-wide pointer to the current report handler and, through a route installed
 * during static initialisation, sends the lower layers' reports to it. The pointer is read anew at
 * each report, so a handler set later takes over without another registration.
 */
#include "Framework/Runtime/zav_report_handler_if.h"

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Reporting.h"
#include "Framework/Runtime/zav_ids.h"

#include <cstdio>
#include <cstdlib>

namespace zav {

zav_report_handler_if* report_handler_ptr = nullptr;

namespace {

// The lower layers' reports, once there is a handler; before, as they would print alone.
void toCurrentHandler(fab::ReportSeverity severity, const char* id, const char* text)
{
    zav_report_handler_if* handler = report_handler_ptr;
    if (!handler) {
        fab::reportToStandardError(severity, id, text);
        return;
    }
    switch (severity) {
    // The text is finished, so it travels as an argument of "%s": a percent sign in it must not be
    // read as a conversion.
    case fab::ReportSeverity::Info: handler->report_info(id, nullptr, 0, "%s", text); break;
    case fab::ReportSeverity::Warning: handler->report_warning(id, nullptr, 0, "%s", text); break;
    case fab::ReportSeverity::Error: handler->report_error(id, nullptr, 0, "%s", text); break;
    }
}

[[maybe_unused]] const bool routed = (fab::setReportRoute(toCurrentHandler), true);

}  // namespace

zav_report_handler_if* zav_get_curr_report_handler()
{
    if (!report_handler_ptr) {
        fab::printMessage(STDERR_FILENO, "Fatal: %s\n", ZAV_ID_INITIALIZE_NOT_CALLED);
        std::exit(1);
    }
    return report_handler_ptr;
}

}  // namespace zav
