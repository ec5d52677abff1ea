#pragma once

// Instances on a router, and calls between them reduced to what came back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Core/QuentaValue.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/QuentaGlobalInstance.h"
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

// Begins `method` to `target` with the members of the JSON object `arguments` after "instId".
inline void startCall(quenta::r0main::QuentaRequest& request, const std::string& method, uint64_t target,
                      const std::string& arguments)
{
    request.initRequest(method, target);
    QuentaU64JsonWriter parsed;
    quenta::r0main::convertJsonToU64Json(arguments, parsed);
    quenta::r0main::QuentaU64JsonReader reader(parsed.getStart(), parsed.getEnd());
    quenta::r0main::QuentaU64JsonReader::Object object = reader.openObject();
    for (uint64_t i = 0; i < object.getNumMembers(); ++i) {
        std::string name;
        reader.persist(name, true);
        request.getOpenRequest()->key(name);
        request.getWriter().persistU64JsonValue(reader.getPosition());
        reader.skip();
    }
}

// What `request` got: its code and the result as compact JSON text, or the error message.
inline Answer answerOf(quenta::r0main::QuentaRequest& request, quenta::r0main::QuentaErrorCode code)
{
    if (code == quenta::r0main::E_ok)
        return {code, quenta::r0main::QuentaValue(request.getResult()).getAsJson(quenta::r0main::NoSpacingFormat)};
    std::string text = request.getErrorMessage();
    if (request.getErrorData().hasData())
        text += " data=" + quenta::r0main::messageToString(request.getErrorData().getPosition(),
                                                           quenta::r0main::NoSpacingFormat);
    return {code, text};
}

// A request from `caller` through its non-throwing adapter, answered before it returns.
inline Answer callOf(QuentaInstance& caller, const std::string& method, uint64_t target,
                     const std::string& arguments = "{}")
{
    quenta::r0main::QuentaRequest request;
    startCall(request, method, target, arguments);
    return answerOf(request, caller.getNonThrowingAdapter().call(request));
}

// The same call sent as a notification.
inline void notify(QuentaInstance& caller, const std::string& method, uint64_t target,
                   const std::string& arguments = "{}")
{
    quenta::r0main::QuentaRequest request;
    startCall(request, method, target, arguments);
    request.setExpectsResponse(false);
    caller.getNonThrowingAdapter().call(request);
}

// An instance named `name` on `connection`.
inline std::unique_ptr<QuentaInstance> instanceOn(quenta::r0main::QuentaConnectionInterface& connection,
                                                  const std::string& name,
                                                  uint64_t flags = QuentaInstance::DEFAULT_FLAGS)
{
    return std::unique_ptr<QuentaInstance>(new QuentaInstance(&connection, name, flags));
}

// A caller and a target on one router.
template <typename Router>
struct TwoInstancesOn : testing::Test
{
    Router connection;
    std::unique_ptr<QuentaInstance> caller = instanceOn(connection, "caller");
    std::unique_ptr<QuentaInstance> target = instanceOn(connection, "target");
    uint64_t id = target->getInstId();
};

using TwoInstances = TwoInstancesOn<quenta::r0main::QuentaGlobalInstance>;

}  // namespace quenta_test
