#pragma once

// How a facet reaches its owner: a bound handler returning a code. An empty delegate
// answers E_not_implemented, so a function whose owner never bound one refuses with the
// facet's own message.

#include <functional>
#include <utility>

#include "Quenta/Core/QuentaErrorCode.h"

namespace quenta {
namespace r0main {

template <typename... Args>
class QuentaDelegate
{
public:
    using Function = std::function<QuentaErrorCode(Args...)>;

    QuentaDelegate() = default;
    QuentaDelegate(Function function) : function_(std::move(function)) {}
    // `member` of `object`, which must outlive every call.
    template <typename T>
    static QuentaDelegate bind(T* object, QuentaErrorCode (T::*member)(Args...))
    {
        return QuentaDelegate([object, member](Args... args) { return (object->*member)(args...); });
    }

    QuentaErrorCode operator()(Args... args) const { return function_ ? function_(args...) : E_not_implemented; }
    explicit operator bool() const { return static_cast<bool>(function_); }

private:
    Function function_;
};

}  // namespace r0main
}  // namespace quenta
