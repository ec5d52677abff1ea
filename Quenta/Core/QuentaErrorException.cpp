#include "Quenta/Core/QuentaErrorException.h"

#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace r0main {

namespace {

// A call context that cannot be rendered is left out of the texts.
std::string callContextOf(const QuentaErrorException& error)
{
    try {
        return error.getCallContext();
    } catch (const std::exception&) {
        return std::string();
    }
}

}  // namespace

const char* QuentaErrorException::what() const noexcept
{
    if (!display_.empty())
        return display_.c_str();
    try {
        std::string text = std::string(type()) + "(errorCode=" + quentaErrorCodeString(code_);
        const std::string message = getMessage();
        if (!message.empty())
            text += ", message=" + message;
        const std::string data = getData();
        if (!data.empty())
            text += ", data=" + data;
        const std::string call = callContextOf(*this);
        if (!call.empty())
            text += ", call=" + call;
        display_ = text + ")";
    } catch (const std::bad_alloc&) {
        return type();
    }
    return display_.c_str();
}

std::string QuentaErrorException::errorMessage() const
{
    std::string text = quentaErrorCodeString(code_);
    const std::string message = getMessage();
    if (!message.empty())
        text += ": " + message;
    const std::string data = getData();
    if (!data.empty())
        text += " (data=" + data + ")";
    const std::string call = callContextOf(*this);
    if (!call.empty())
        text += " (call=" + call + ")";
    return text;
}

std::string quentaMemberData(const std::string& name)
{
    return "{name:" + quoteStringToJson(name, true) + "}";
}

}  // namespace r0main
}  // namespace quenta
