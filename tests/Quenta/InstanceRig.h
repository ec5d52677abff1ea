#pragma once

// Instances on the test router, and calls between them reduced to what came back.

#include <functional>
#include <memory>
#include <string>

#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Core/QuentaValue.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "support/QuentaTestConnection.h"

namespace quenta_test {

using quenta::r0main::QuentaInstance;
using quenta::r0main::QuentaU64JsonWriter;

// What a call got: its code and the result as compact JSON text, or the error message
// followed by " data=" and the error data when there is some.
struct Answer
{
    quenta::r0main::QuentaErrorCode code;
    std::string text;
};

inline bool operator==(const Answer& a, const Answer& b)
{
    return a.code == b.code && a.text == b.text;
}

inline std::ostream& operator<<(std::ostream& out, const Answer& answer)
{
    return out << quenta::r0main::quentaErrorCodeCStr(answer.code) << " " << answer.text;
}

using Arguments = std::function<void(QuentaU64JsonWriter::Request&)>;

inline void noArguments(QuentaU64JsonWriter::Request&) {}

// A request from `caller` through its non-throwing adapter, answered before it returns.
inline Answer callOf(QuentaInstance& caller, const std::string& method, uint64_t target,
                     const Arguments& arguments = noArguments)
{
    quenta::r0main::QuentaRequest request;
    request.initRequest(method, target);
    arguments(*request.getOpenRequest());
    const quenta::r0main::QuentaErrorCode code = caller.getNonThrowingAdapter().call(request);
    if (code == quenta::r0main::E_ok)
        return {code, quenta::r0main::QuentaValue(request.getResult()).getAsJson(quenta::r0main::NoSpacingFormat)};
    std::string text = request.getErrorMessage();
    if (request.getErrorData().hasData())
        text += " data=" + quenta::r0main::messageToString(request.getErrorData().getPosition(),
                                                           quenta::r0main::NoSpacingFormat);
    return {code, text};
}

// The same call sent as a notification.
inline void notify(QuentaInstance& caller, const std::string& method, uint64_t target,
                   const Arguments& arguments = noArguments)
{
    quenta::r0main::QuentaRequest request;
    request.initRequest(method, target);
    request.setExpectsResponse(false);
    arguments(*request.getOpenRequest());
    caller.getNonThrowingAdapter().call(request);
}

// An instance named `name` on `connection`.
inline std::unique_ptr<QuentaInstance> instanceOn(QuentaTestConnection& connection, const std::string& name,
                                                  uint64_t flags = QuentaInstance::DEFAULT_FLAGS)
{
    return std::unique_ptr<QuentaInstance>(new QuentaInstance(&connection, name, flags));
}

}  // namespace quenta_test
