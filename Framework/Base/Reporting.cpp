#include "Framework/Base/Reporting.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "Framework/Base/Streams/StandardMessages.h"

namespace fab {

namespace {

std::atomic<ReportRoute> route{nullptr};

const char* severityName(ReportSeverity severity)
{
    switch (severity) {
    case ReportSeverity::Info: return "Info";
    case ReportSeverity::Warning: return "Warning";
    case ReportSeverity::Error: break;
    }
    return "Error";
}

}  // namespace

void setReportRoute(ReportRoute newRoute)
{
    route.store(newRoute);
}

void report(ReportSeverity severity, const char* id, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(&text[0], text.size() + 1, format, arguments);
    va_end(arguments);
    const ReportRoute routed = route.load();
    (routed ? routed : reportToStandardError)(severity, id, text.c_str());
}

void reportToStandardError(ReportSeverity severity, const char* id, const char* text)
{
    printMessage(STDERR_FILENO, "%s: %s: %s\n", severityName(severity), id, text);
}

}  // namespace fab
