#include "Framework/Runtime/zav_report_handler.h"

#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Runtime/zav_ids.h"

#include <systemc>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace zav {

namespace {

using sc_core::sc_actions;
using sc_core::sc_report;
using sc_core::sc_report_handler;
using sc_core::sc_severity;

constexpr sc_actions ShowingActions = sc_core::SC_LOG | sc_core::SC_DISPLAY;
// After showing a report with one of these the worker ends.
constexpr sc_actions EndingActions = sc_core::SC_THROW | sc_core::SC_STOP | sc_core::SC_ABORT;
constexpr unsigned long DefaultQueueBound = 4096;
constexpr std::size_t MessageSize = 1024;
constexpr std::size_t LongMessageSize = 0x110000;
constexpr const char* UnknownFile = "(unknown)";

const char* const DeprecationHint =
    "You can turn off warnings about\n"
    "              Kelvane deprecated features by placing this method call\n"
    "              as the first statement in your sc_main() function:\n\n"
    "  sc_core::sc_report_handler::set_actions(zav::ZAV_ID_KV_DEPRECATION, sc_core::SC_DO_NOTHING);\n";

// One queued report; the record without a report stops the worker.
struct report_t
{
    std::unique_ptr<sc_report> report;
    sc_actions actions = sc_core::SC_STOP;
};

// Reports on their way to the worker, oldest first, at most `maxSize` of them.
class TxSharedQueue
{
public:
    explicit TxSharedQueue(unsigned long maxSize) : maxSize_(maxSize) {}

    // Appends once there is room. false, with nothing appended, once the queue is closed:
    // nobody would take the record.
    bool push(report_t record);
    // Takes the oldest record, waiting for one.
    report_t pop();
    // Refuses further records, wakes everyone waiting for room, and hands back the
    // records still queued.
    std::deque<report_t> close();

private:
    TxMutex mutex_;
    TxConditionVariable notEmpty_;
    TxConditionVariable notFull_;
    std::deque<report_t> records_;
    const unsigned long maxSize_;
    bool closed_ = false;
};

bool TxSharedQueue::push(report_t record)
{
    TxCriticalSection lock(mutex_, "TxSharedQueue::push");
    while (!closed_ && records_.size() >= maxSize_)
        notFull_.wait(mutex_);
    if (closed_)
        return false;
    records_.push_back(std::move(record));
    notEmpty_.notify_one();
    return true;
}

report_t TxSharedQueue::pop()
{
    TxCriticalSection lock(mutex_, "TxSharedQueue::pop");
    while (records_.empty())
        notEmpty_.wait(mutex_);
    report_t record = std::move(records_.front());
    records_.pop_front();
    notFull_.notify_one();
    return record;
}

std::deque<report_t> TxSharedQueue::close()
{
    TxCriticalSection lock(mutex_, "TxSharedQueue::close");
    closed_ = true;
    notFull_.notify_all();
    std::deque<report_t> remaining;
    remaining.swap(records_);
    return remaining;
}

// The queue with its worker "KV ActiveObject", which shows and logs the reports in the
// order they were made. The worker ends after a report that throws, stops or aborts,
// and after the stop record; either way it still shows every report queued until then.
class TxActiveObject
{
public:
    static TxActiveObject* create(unsigned long maxSize);
    // Queues the stop record behind the reports waiting and joins the worker.
    virtual ~TxActiveObject();
    TxActiveObject(const TxActiveObject&) = delete;
    TxActiveObject& operator=(const TxActiveObject&) = delete;

    // false once the worker has ended: the report was not queued.
    bool post(const sc_report& report, sc_actions actions);

private:
    explicit TxActiveObject(unsigned long maxSize) : queue_(maxSize) {}
    void work();

    TxSharedQueue queue_;
    std::thread worker_;
};

TxActiveObject* TxActiveObject::create(unsigned long maxSize)
{
    auto* object = new TxActiveObject(maxSize);
    object->worker_ = std::thread(&TxActiveObject::work, object);
    fab::set_thread_name(&object->worker_, "KV ActiveObject");
    return object;
}

TxActiveObject::~TxActiveObject()
{
    if (!worker_.joinable())
        return;
    queue_.push(report_t());
    try {
        worker_.join();
    } catch (const std::system_error& error) {
        const std::string text = std::string("thread join threw system_error: ") + error.what() + ", code " +
                                 std::to_string(error.code().value()) + "\n";
        fab::writeStandard(STDERR_FILENO, fab::StandardText::Messages, text.data(), text.size(), true);
    }
}

bool TxActiveObject::post(const sc_report& report, sc_actions actions)
{
    return queue_.push(report_t{std::unique_ptr<sc_report>(new sc_report(report)), actions});
}

// A report as SystemC shows it, among the platform's messages on standard output (on
// standard error once standard output cannot take it: fab::writeStandard). One made without
// a source position shows no "In file: (unknown):0" line: it would send the reader looking
// for a file.
void display(const sc_report& report)
{
    std::string text = sc_core::sc_report_compose_message(report);
    if (report.get_line_number() == 0 && std::strcmp(report.get_file_name(), UnknownFile) == 0) {
        const std::string position = std::string("\nIn file: ") + UnknownFile + ":0";
        const std::size_t at = text.find(position);
        if (at != std::string::npos)
            text.erase(at, position.size());
    }
    const std::string shown = "\n" + text + "\n";
    fab::writeStandard(STDOUT_FILENO, fab::StandardText::Messages, shown.data(), shown.size(), true);
}

// SystemC's own handling, but for the display.
void displayingHandler(const sc_report& report, const sc_actions& actions)
{
    if (actions & sc_core::SC_DISPLAY)
        display(report);
    sc_report_handler::default_handler(report, actions & ~sc_core::SC_DISPLAY);
}

void show(const report_t& record)
{
    if (record.report)
        displayingHandler(*record.report, record.actions & ShowingActions);
}

void TxActiveObject::work()
{
    bool stop = false;
    while (!stop) {
        const report_t record = queue_.pop();
        stop = (record.actions & EndingActions) != 0;
        show(record);
    }
    for (const report_t& record : queue_.close())
        show(record);
}

// The asynchronous queue; null while reports are shown on the reporting thread.
TxActiveObject* activeReports = nullptr;

// Installed into SystemC in asynchronous mode.
void queueingHandler(const sc_report& report, const sc_actions& actions)
{
    if (!activeReports->post(report, actions))
        displayingHandler(report, actions);
    else if (actions & ~ShowingActions)
        sc_report_handler::default_handler(report, actions & ~ShowingActions);
}

unsigned long asyncQueueBound()
{
    std::string value;
    if (!fab::get_env_as_string("KV_ZAV_ASYNC_REPORT_MAX_SIZE", value, true))
        return DefaultQueueBound;
    const long bound = std::strtol(value.c_str(), nullptr, 10);
    return bound < 1 ? 1 : static_cast<unsigned long>(bound);
}

// The decimal value of the variable `name`, when it is set; text that is no number reads 0.
bool readDecimal(const char* name, long& value)
{
    std::string text;
    if (!fab::get_env_as_string(name, text, true))
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

// Ends the argument list also when a report's actions throw.
struct Arguments
{
    ~Arguments() { va_end(list); }
    va_list list;
};

void vreport(sc_severity severity, const char* id, const char* file, int line, const char* fmt, va_list args)
{
    char message[MessageSize];
    message[0] = '\0';
    std::unique_ptr<char[]> longMessage;
    const char* text = message;
    if (fmt && *fmt) {
        va_list again;
        va_copy(again, args);
        std::vsnprintf(message, sizeof message, fmt, args);
        // A text that fills the buffer may have been cut.
        if (std::strlen(message) == sizeof message - 1) {
            longMessage.reset(new char[LongMessageSize]);
            std::vsnprintf(longMessage.get(), LongMessageSize, fmt, again);
            longMessage[LongMessageSize - 1] = '\0';
            text = longMessage.get();
        }
        va_end(again);
    }
    sc_report_handler::report(severity, id, text, file ? file : UnknownFile, line);
}

}  // namespace

zav_report_handler::zav_report_handler()
{
    long value = 0;
    if (readDecimal("KV_ZAV_DEPRECATION_WARNINGS", value) && value < 1)
        sc_report_handler::set_actions(ZAV_ID_KV_DEPRECATION, sc_core::SC_DO_NOTHING);
    if (readDecimal("KV_ZAV_VERBOSITY_LEVEL", value))
        sc_report_handler::set_verbosity_level(static_cast<int>(value));
    if (fab::is_env_present("KV_ZAV_ENABLE_ASYNC_REPORT")) {
        activeReports = TxActiveObject::create(asyncQueueBound());
        sc_report_handler::set_handler(queueingHandler);
    } else {
        sc_report_handler::set_handler(displayingHandler);
    }
}

zav_report_handler::~zav_report_handler()
{
    sc_report_handler::set_handler(sc_report_handler::default_handler);
    delete activeReports;
    activeReports = nullptr;
    if (sc_report_handler::get_count(ZAV_ID_KV_DEPRECATION) > 0)
        sc_report_handler::report(sc_core::SC_INFO, ZAV_ID_KV_DEPRECATION, DeprecationHint, "gen/zav_report_handler",
                                  168);
}

void zav_report_handler::set_verbosity_level(int level)
{
    sc_report_handler::set_verbosity_level(level);
}

int zav_report_handler::get_verbosity_level() const
{
    return sc_report_handler::get_verbosity_level();
}

void zav_report_handler::report_info(const char* id, const char* file, int line, const char* fmt, ...)
{
    if (get_verbosity_level() < sc_core::SC_MEDIUM)
        return;
    Arguments args;
    va_start(args.list, fmt);
    vreport(sc_core::SC_INFO, id, file, line, fmt, args.list);
}

void zav_report_handler::report_info_verb(int verbosity, const char* id, const char* file, int line, const char* fmt,
                                          ...)
{
    if (get_verbosity_level() < verbosity)
        return;
    Arguments args;
    va_start(args.list, fmt);
    vreport(sc_core::SC_INFO, id, file, line, fmt, args.list);
}

void zav_report_handler::report_warning(const char* id, const char* file, int line, const char* fmt, ...)
{
    Arguments args;
    va_start(args.list, fmt);
    vreport(sc_core::SC_WARNING, id, file, line, fmt, args.list);
}

void zav_report_handler::report_error(const char* id, const char* file, int line, const char* fmt, ...)
{
    Arguments args;
    va_start(args.list, fmt);
    vreport(sc_core::SC_ERROR, id, file, line, fmt, args.list);
}

void zav_report_handler::report_fatal(const char* id, const char* file, int line, const char* fmt, ...)
{
    Arguments args;
    va_start(args.list, fmt);
    vreport(sc_core::SC_FATAL, id, file, line, fmt, args.list);
}

zav_report_handler* zav_get_default_report_handler()
{
    static zav_report_handler handler;
    return &handler;
}

void zav_keep_errors_from_throwing()
{
    if (fab::is_env_present("KV_ZAV_DISABLE_NON_DEFAULT_SYSC_ACTIONS"))
        return;
    for (sc_severity severity : {sc_core::SC_FATAL, sc_core::SC_ERROR}) {
        const sc_actions actions = sc_report_handler::set_actions(severity, sc_core::SC_DISPLAY);
        sc_report_handler::set_actions(severity,
                                       (actions | sc_core::SC_DISPLAY) & ~(sc_core::SC_THROW | sc_core::SC_ABORT));
    }
}

}  // namespace zav
