#include "DebugServer/ipccommon.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Threads/RenewedMutex.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vadedi {

const char* const STR_NULL = "NULL";

namespace {

const char* const DBG_NAME = "server";
const char* const strModule = "VESKComm";
constexpr int kTraceLevel = 2;
constexpr std::size_t kLineLimit = 500;  // 499 characters and the terminator

std::atomic<int> g_logLevel{0};
// Keeps each line whole. Held while a line is written, which may wait for its reader; a
// line at the process's exit still has it. Made as the library loads: its first line may
// come when no descriptor is left, which a sanitized build's first type check needs.
fab::RenewedMutex mutLog;

}  // namespace

void initLogging(int level)
{
    g_logLevel = level;
}

int logLevel()
{
    return g_logLevel;
}

namespace {

// One line: the prefix and the formatted text, then for an error line the error number
// and its text.
void writeLine(int standard, const int* error, const char* format, va_list arguments)
{
    char line[kLineLimit];
    std::vsnprintf(line, sizeof line, format, arguments);
    const std::lock_guard<fab::RenewedMutex> lock(mutLog);
    if (error)
        fab::printMessage(standard, "%s:%s: %s, errno = %d\n%s\n", DBG_NAME, strModule, line, *error,
                          std::strerror(*error));
    else
        fab::printMessage(standard, "%s:%s: %s\n", DBG_NAME, strModule, line);
}

}  // namespace

void logError(int minLevel, const char* format, ...)
{
    const int error = errno;
    if (minLevel > 0 && g_logLevel < minLevel)
        return;
    va_list arguments;
    va_start(arguments, format);
    writeLine(STDERR_FILENO, &error, format, arguments);
    va_end(arguments);
}

void logTrace(const char* format, ...)
{
    if (g_logLevel < kTraceLevel)
        return;
    va_list arguments;
    va_start(arguments, format);
    writeLine(STDOUT_FILENO, nullptr, format, arguments);
    va_end(arguments);
}

void UnixItoa(int value, char* buffer, int /*base*/)
{
    std::sprintf(buffer, "%d", value);
}

std::string makeUniqueName(const char* base)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const uint64_t microseconds = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
    char number[16];
    UnixItoa(static_cast<int32_t>(static_cast<uint32_t>(microseconds)), number, 10);
    return std::string(base) + number + "_" + std::to_string(getpid());
}

}  // namespace vadedi
