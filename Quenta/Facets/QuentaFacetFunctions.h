#pragma once

// What the facets of the whole simulation share: the proxies through which the global
// instance serves their functions, and the answer of a function that only passes its
// owner's code on.

#include <string>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

// Asks the global instance to run `method` ("instance_registerProxyFunction",
// "event_registerProxyEventSource", ...) for `name` on behalf of `instance`; the answer
// is not examined: without the proxy the function stays reachable on `instance`.
inline void askGlobalInstanceFor(QuentaInstance& instance, const char* method, const std::string& name)
{
    QuentaRequest request;
    request.initRequest(std::string(method), 0);
    request.getOpenRequest()->member("name", name);
    instance.getNonThrowingAdapter().call(request);
}

// A null result when the owner's delegate answered E_ok, else its code with `failure`.
inline void answerOwnersCode(QuentaInstance& instance, QuentaReceivedRequest& request, QuentaErrorCode code,
                             const char* failure)
{
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, failure, "");
    request.generateOkNullResponse();
    sendQuentaResponse(instance.getSendingInterface(), request);
}

}  // namespace r0main
}  // namespace quenta
