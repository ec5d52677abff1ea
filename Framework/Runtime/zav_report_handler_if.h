#pragma once

// The one way the runtime reports to people: information (gated by the verbosity level;
// the runtime reports ordinary information at 200 and call tracing at 500), warnings,
// errors and fatal errors, each with a report id, the reporting source file and line,
// and a printf format. What a report does beyond being shown is left to the actions
// configured in SystemC for its severity and id. Slot order is fixed.

namespace zav {

class zav_report_handler_if
{
public:
    virtual void set_verbosity_level(int level) = 0;
    virtual int get_verbosity_level() const = 0;
    virtual void report_info(const char* id, const char* file, int line, const char* fmt, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual void report_info_verb(int verbosity, const char* id, const char* file, int line, const char* fmt, ...)
        __attribute__((format(printf, 6, 7))) = 0;
    virtual void report_warning(const char* id, const char* file, int line, const char* fmt, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual void report_error(const char* id, const char* file, int line, const char* fmt, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual void report_fatal(const char* id, const char* file, int line, const char* fmt, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual ~zav_report_handler_if() {}
};

// The current handler: null until zav_initialize sets it.
extern zav_report_handler_if* report_handler_ptr;

// The current handler. Without one, writes "Fatal: " and the not-initialised text to
// standard error and ends the process with exit status 1; never null.
zav_report_handler_if* zav_get_curr_report_handler();

}  // namespace zav
