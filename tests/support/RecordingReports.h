#pragma once

// A report handler that keeps every report it is given, for tests that check what the
// runtime reported. Information below the handler's verbosity is dropped, as the
// system's handler drops it.

#include "Framework/Runtime/zav_report_handler_if.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace halvane_test {

struct Report
{
    std::string kind, id, text;
    bool operator==(const Report& other) const
    {
        return kind == other.kind && id == other.id && text == other.text;
    }
};

class RecordingReports : public zav::zav_report_handler_if
{
public:
    int verbosity = 200;

    // Safe against reports from other threads.
    std::vector<Report> reports() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    // The reports from the `first` on, a line each as the console shows them.
    std::string lines(size_t first = 0) const
    {
        std::string text;
        const std::vector<Report> made = reports();
        for (size_t i = first; i < made.size(); ++i)
            text += (made[i].kind == "error"     ? "Error: "
                     : made[i].kind == "warning" ? "Warning: "
                     : made[i].kind == "fatal"   ? "Fatal: "
                                                 : "Info: ") +
                    made[i].id + ": " + made[i].text + "\n";
        return text;
    }
    bool contains(const Report& report) const
    {
        for (const Report& made : reports())
            if (made == report)
                return true;
        return false;
    }

    void set_verbosity_level(int level) override { verbosity = level; }
    int get_verbosity_level() const override { return verbosity; }
#define HALVANE_RECORD(kind, level)                  \
    if ((level) > verbosity)                         \
        return;                                      \
    va_list args;                                    \
    va_start(args, fmt);                             \
    record(kind, id, fmt, args);                     \
    va_end(args)
    void report_info(const char* id, const char*, int, const char* fmt, ...) override { HALVANE_RECORD("info", 200); }
    void report_info_verb(int level, const char* id, const char*, int, const char* fmt, ...) override
    {
        HALVANE_RECORD("info", level);
    }
    void report_warning(const char* id, const char*, int, const char* fmt, ...) override
    {
        HALVANE_RECORD("warning", 0);
    }
    void report_error(const char* id, const char*, int, const char* fmt, ...) override { HALVANE_RECORD("error", 0); }
    void report_fatal(const char* id, const char*, int, const char* fmt, ...) override { HALVANE_RECORD("fatal", 0); }
#undef HALVANE_RECORD

private:
    void record(const char* kind, const char* id, const char* fmt, va_list args)
    {
        char buffer[1024];
        std::vsnprintf(buffer, sizeof buffer, fmt, args);
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back({kind, id, buffer});
    }

    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

// A recording handler that is the process's report handler while it lives.
class InstalledReports : public RecordingReports
{
public:
    InstalledReports() : previous_(zav::report_handler_ptr) { zav::report_handler_ptr = this; }
    ~InstalledReports() override { zav::report_handler_ptr = previous_; }
    InstalledReports(const InstalledReports&) = delete;
    InstalledReports& operator=(const InstalledReports&) = delete;

private:
    zav::zav_report_handler_if* previous_;
};

}  // namespace halvane_test
