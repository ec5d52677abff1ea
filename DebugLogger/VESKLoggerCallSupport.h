#pragma once

// What the logged calls share: text buffers, byte counts and record writers of the list shape.

#include <cstring>
#include <limits>
#include <string>

#include "DebugLogger/VESK2LoggerXmlGenRun.h"
#include "Framework/Debug/VESKRecords.h"

namespace VESK2Logger {
namespace callsupport {

// A caller's text buffer: up to its first NUL within `length`, never past.
inline void WriteBufferText(VESK2LoggerXmlGenRun& log, const std::string& name, const char* buffer, uint32_t length)
{
    if (!buffer)
        log.WriteNULLPointer(name);
    else
        log.WriteString(name, std::string(buffer, strnlen(buffer, length)));
}

// Bytes behind `units` units of `unitSize`, in full width, capped to what one list holds.
inline uint32_t UnitBytes(uint64_t units, uint32_t unitSize)
{
    const uint64_t bytes = units * unitSize;
    return bytes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(bytes);
}

// Record writers with the list shape (name, records, count).
template <typename T, typename Owner>
auto Records(void (Owner::*write)(const std::string&, const T*, uint32_t))
{
    return [write](VESK2LoggerXmlGenRun& log, const std::string& name, const T* items, uint32_t count) {
        (log.*write)(name, items, count);
    };
}

inline auto DecimalIds()
{
    return [](VESK2LoggerXmlGenRun& log, const std::string& name, const uint32_t* items, uint32_t count) {
        log.WriteUint32Array(name, items, count, false);
    };
}

inline void StatusOnly(VESK2LoggerXmlGenRun& log, vadedi::VESKReturn_t status)
{
    log.WriteReturnType("return", status);
}

}  // namespace callsupport

}  // namespace VESK2Logger
