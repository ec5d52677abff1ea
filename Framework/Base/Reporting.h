#pragma once

// How the layers below the runtime report to people. They cannot see the runtime's report
// handler, and their code is also built into libraries that carry no runtime of their
// own (plug-ins, the processor-model library), so they report through this route, which
// the runtime points at its handler once it is linked. Unrouted, a report is written to
// standard error as "<Severity>: <id>: <text>".

namespace fab {

enum class ReportSeverity
{
    Info,
    Warning,
    Error
};

// `text` is the whole message, without the severity or the id.
using ReportRoute = void (*)(ReportSeverity severity, const char* id, const char* text);

// Null restores the standard-error fallback.
void setReportRoute(ReportRoute route);

// The fallback: "<Severity>: <id>: <text>" and a newline on standard error.
void reportToStandardError(ReportSeverity severity, const char* id, const char* text);

void report(ReportSeverity severity, const char* id, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace fab
