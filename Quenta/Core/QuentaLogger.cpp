#include "Quenta/Core/QuentaLogger.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Text/PlPrintfHelper.h"
#include "Framework/Base/Threads/TxMutex.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaRequest.h"

namespace quenta {
namespace r0main {

namespace {

// Shared by all loggers of the process; created on first use, so constructing loggers
// from several threads is safe. A TxMutex, which a fork child makes anew where another
// thread held it: a line may wait on its reader, and a fork need not wait for that. Never
// torn down, so that a logger at the process's exit still has it.
TxMutex& outputLock()
{
    static TxMutex& lock = *new TxMutex;
    return lock;
}

double wallClockSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

QuentaLogger::QuentaLogger(const std::string& name) : name_(name), lastTime_(wallClockSeconds()) {}

void QuentaLogger::info(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    line("Info:", format, arguments);
    va_end(arguments);
}

void QuentaLogger::warning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    line("Warning:", format, arguments);
    va_end(arguments);
}

void QuentaLogger::error(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    line("Error:", format, arguments);
    va_end(arguments);
}

void QuentaLogger::line(const char* level, const char* format, va_list arguments)
{
    const std::lock_guard<TxMutex> hold(outputLock());
    pl::PlPrintfHelper text;
    text.printf("%s%s", prefix().c_str(), level);
    text.vprintf(format, arguments);
    fab::writeMessage(STDOUT_FILENO, text.c_str());
}

std::string QuentaLogger::getTimeStampStrIfEnabled()
{
    if (!(flags_ & (StampTimeOfDay | StampSincePrevious)))
        return std::string();
    const double now = wallClockSeconds();
    std::string stamp;
    if (flags_ & StampTimeOfDay)
        stamp = getTimeStampStr(now, true);
    if (flags_ & StampSincePrevious) {
        char text[32];
        std::snprintf(text, sizeof text, "%6lld:", static_cast<long long>(std::llround((now - lastTime_) * 1e6)));
        stamp += text;
        lastTime_ = now;
    }
    return stamp;
}

std::string QuentaLogger::getTimeStampStr(double seconds, bool wrapToThousand)
{
    if (!wrapToThousand)
        return formatted("%10.6f:", seconds);
    // Capped so that rounding never prints 1000.
    const double wrapped = std::fmin(seconds - 1000.0 * std::floor(seconds / 1000.0), 999.999999);
    return formatted("%010.6f:", wrapped);
}

std::string QuentaLogger::getInstName(const InstanceNameFunction& function, uint64_t instId)
{
    if (function) {
        std::string name = function(instId);
        if (!name.empty())
            return name;
    }
    return instId == 0 ? "framework.GlobalInstance" : "instance." + std::to_string(instId);
}

std::string QuentaLogger::getFunctionCall(const uint64_t* message) const
{
    if (!message)
        return "(null message)";
    const uint8_t kind = u64json::msb8(message[0]);
    if (kind != 0xE0 && kind != 0xE1)
        return getResponseCall(message);
    const QuentaReceivedRequest request(message);
    std::string text;
    if (request.isNotification()) {
        text = "NOT:";
    } else {
        const uint64_t id = request.getRequestId();
        text = "REQ:" + std::to_string(id & 0xFFFFFFFF) + ":";
        if (request.getMethod() != "instanceRegistry_registerInstance")
            text += " " + getInstName(id >> 32);
    }
    return text + " -> " + getInstName(message[2]) + " " + request.getCallText();
}

std::string QuentaLogger::getResponseCall(const uint64_t* response) const
{
    QuentaU64JsonReader body = QuentaU64JsonReader::openResponseBody(response, "Malformatted response.");
    std::string text = "RES:" + std::to_string(response[1] & 0xFFFFFFFF) + ": " + getInstName(response[2]) + " <- ";
    const auto code = static_cast<uint32_t>(response[3]);
    QuentaU64JsonReader value;
    if (code == 0) {
        value.initToSingleValue(body);
        return text + "result=" + messageToString(value.getPosition(), IncorrectSingleLineFormat);
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    std::string message;
    body.persist(message);
    text += "error.code=" + quentaErrorCodeString(static_cast<QuentaErrorCode>(static_cast<int32_t>(code))) +
            " (0x" + hex + "), error.message=" + message;
    if (!body.hasData())
        return text;
    value.initToSingleValue(body);
    return text + messageToString(value.getPosition(), IncorrectSingleLineFormat);
}

void QuentaLogger::quentaMessage(std::ostream& stream, const uint64_t* message)
{
    switch (flags_ & TraceRenderingMask) {
    case TraceAsCall:
        stream << prefix() << getFunctionCall(message) << '\n';
        break;
    case TraceAsJson:
        stream << prefix() << messageToString(message, IncorrectSingleLineFormat) << '\n';
        break;
    case TraceAsDump:
        debugDumpMultiLine(prefix(), stream, message, false);
        break;
    default:
        break;
    }
    if (flags_ & TraceWords)
        debugDumpU64Json(prefix(), stream, message);
}

void QuentaLogger::quentaMessage(const uint64_t* message)
{
    const std::lock_guard<TxMutex> hold(outputLock());
    fab::MessageStream text(STDOUT_FILENO);
    quentaMessage(text, message);
}

}  // namespace r0main
}  // namespace quenta
