#pragma once

// The report handler of the runtime: formats the text and hands the report to SystemC's
// report handler. The environment is read once, when a handler is built:
// - KV_ZAV_DEPRECATION_WARNINGS below 1 (or not a number) silences deprecation warnings;
// - KV_ZAV_VERBOSITY_LEVEL becomes SystemC's verbosity level;
// - KV_ZAV_ENABLE_ASYNC_REPORT, with any value, moves the showing and logging of every
//   report of the process to the thread "KV ActiveObject", behind a queue of at most
//   KV_ZAV_ASYNC_REPORT_MAX_SIZE reports (4096 when unset, at least 1). The other actions
//   of a report (stop, interrupt, abort, throw) still happen on the reporting thread.
// One handler exists at a time.

#include "Framework/Runtime/zav_report_handler_if.h"

namespace zav {

class zav_report_handler : public zav_report_handler_if
{
public:
    zav_report_handler();
    // Reinstalls SystemC's own handler, lets the worker show what is queued and ends it;
    // when deprecation warnings were made, reports once how to turn them off.
    ~zav_report_handler() override;
    zav_report_handler(const zav_report_handler&) = delete;
    zav_report_handler& operator=(const zav_report_handler&) = delete;

    // The level is SystemC's, the same for every handler.
    void set_verbosity_level(int level) override;
    int get_verbosity_level() const override;
    // Reported when the verbosity level is at least 200; SystemC drops it below 200 too.
    void report_info(const char* id, const char* file, int line, const char* fmt, ...) override
        __attribute__((format(printf, 5, 6)));
    // Reported when the verbosity level is at least `verbosity`.
    void report_info_verb(int verbosity, const char* id, const char* file, int line, const char* fmt, ...) override
        __attribute__((format(printf, 6, 7)));
    void report_warning(const char* id, const char* file, int line, const char* fmt, ...) override
        __attribute__((format(printf, 5, 6)));
    void report_error(const char* id, const char* file, int line, const char* fmt, ...) override
        __attribute__((format(printf, 5, 6)));
    void report_fatal(const char* id, const char* file, int line, const char* fmt, ...) override
        __attribute__((format(printf, 5, 6)));
};

// The process's default handler, built on the first call and destroyed at process exit.
zav_report_handler* zav_get_default_report_handler();

// Errors and fatal errors reported through SystemC are shown, and neither throw nor
// abort: the runtime's report handler and engine decide what follows. Nothing changes
// when KV_ZAV_DISABLE_NON_DEFAULT_SYSC_ACTIONS is present.
void zav_keep_errors_from_throwing();

}  // namespace zav
