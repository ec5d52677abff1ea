#pragma once

// The named logger of every debug-server component: printf-style info, warning and error
// lines and traces of messages, all on standard output under one process-wide lock, so
// lines of different threads never interleave. Callers decide what to log; the flags
// only choose the rendering of message traces and the time stamps.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace quenta {
namespace r0main {

class QuentaLogger
{
public:
    using InstanceNameFunction = std::function<std::string(uint64_t instId)>;

    enum Flags : uint32_t
    {
        TraceRenderingMask = 0x7,  // 1 call lines, 2 JSON lines, 3 multi-line dumps
        TraceAsCall = 1,
        TraceAsJson = 2,
        TraceAsDump = 3,
        TraceWords = 0x8,
        StampTimeOfDay = 0x10,
        StampSincePrevious = 0x20
    };

    explicit QuentaLogger(const std::string& name);

    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    uint32_t getFlags() const { return flags_; }
    void setFlags(uint32_t flags) { flags_ = flags; }
    void setInstanceNameFunction(InstanceNameFunction function) { instanceName_ = std::move(function); }

    // The stamps the flags ask for; a stamp since the previous one restarts that count.
    std::string getTimeStampStrIfEnabled();
    // "%010.6f:" of the seconds modulo 1000 with `wrapToThousand`, else "%10.6f:".
    static std::string getTimeStampStr(double seconds, bool wrapToThousand);

    // The registered name, else "framework.GlobalInstance" for 0 and "instance.<id>".
    std::string getInstName(uint64_t instId) const { return getInstName(instanceName_, instId); }
    static std::string getInstName(const InstanceNameFunction& function, uint64_t instId);

    // A message as one line of call text ("REQ:", "NOT:" or "RES:" first); a message that
    // does not open throws as the reader does.
    std::string getFunctionCall(const uint64_t* message) const;

    // The trace of a message as the flags render it.
    void quentaMessage(std::ostream& stream, const uint64_t* message);
    // The same on standard output, under the output lock.
    void quentaMessage(const uint64_t* message);

private:
    void line(const char* level, const char* format, va_list arguments);
    std::string prefix() { return name_ + ":" + getTimeStampStrIfEnabled(); }
    std::string getResponseCall(const uint64_t* response) const;

    std::string name_;
    InstanceNameFunction instanceName_;
    uint32_t flags_ = 0;
    double lastTime_;
};

}  // namespace r0main
}  // namespace quenta
