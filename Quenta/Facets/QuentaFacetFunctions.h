#pragma once

// The function tables of the facets that carry their own description texts, and the
// proxies through which the global instance serves the global ones.

#include <cstddef>
#include <string>

#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

// One function of a facet: its name, the member that serves it and its description.
template <typename T>
struct QuentaDescribedFunction
{
    const char* name;
    void (T::*function)(QuentaReceivedRequest&);
    const char* description;
};

template <typename T>
void registerDescribedFunction(QuentaInstance& instance, T* object, const QuentaDescribedFunction<T>& row,
                               const char* loggerName)
{
    instance.getFunctionDecoder().registerFunction(object, row.name, row.function, row.description, loggerName);
}

template <typename T, size_t N>
void registerDescribedFunctions(QuentaInstance& instance, T* object, const QuentaDescribedFunction<T> (&rows)[N],
                                const char* loggerName)
{
    for (const QuentaDescribedFunction<T>& row : rows)
        registerDescribedFunction(instance, object, row, loggerName);
}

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

}  // namespace r0main
}  // namespace quenta
