#pragma once

// Error codes and the error exception of the debug server, as far as the component
// framework uses them until the server core is built.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quenta {
namespace r0main {

typedef uint32_t QuentaErrorCode;
constexpr QuentaErrorCode E_ok = 0;
constexpr QuentaErrorCode E_unsupported_option_name = 0xE153;
constexpr QuentaErrorCode E_unsupported_option_value = 0xE154;
constexpr QuentaErrorCode E_internal_error = 0xEF00;

// The name of an error code, "(unknown error code)" for a code without one.
inline const char* quentaErrorCodeCStr(QuentaErrorCode code)
{
    switch (code) {
    case E_ok: return "E_ok";
    case E_unsupported_option_name: return "E_unsupported_option_name";
    case E_unsupported_option_value: return "E_unsupported_option_value";
    case E_internal_error: return "E_internal_error";
    default: return "(unknown error code)";
    }
}

class QuentaErrorException : public std::runtime_error
{
public:
    QuentaErrorException(QuentaErrorCode code, const std::string& message) : std::runtime_error(message), code_(code)
    {
    }
    QuentaErrorCode getErrorCode() const { return code_; }

private:
    QuentaErrorCode code_;
};

// An internal inconsistency.
class QuentaInternalError : public QuentaErrorException
{
public:
    explicit QuentaInternalError(const std::string& message) : QuentaErrorException(E_internal_error, message) {}
};

}  // namespace r0main
}  // namespace quenta
