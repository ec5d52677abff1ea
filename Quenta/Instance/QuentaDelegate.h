#pragma once

// How a facet reaches its owner: two words, an object that the delegate does not own and
// a stub that calls it. A default delegate is empty and answers E_not_implemented, so a
// function whose owner never bound one refuses with the facet's own message.

#include "Quenta/Core/QuentaErrorCode.h"

namespace quenta {
namespace r0main {

template <typename... Args>
class QuentaDelegate
{
public:
    QuentaDelegate() = default;

    // `Function` of `object`, which must outlive every call.
    template <typename T, QuentaErrorCode (T::*Function)(Args...)>
    static QuentaDelegate bind(T* object)
    {
        QuentaDelegate delegate;
        delegate.object_ = object;
        delegate.stub_ = &callMemberFunction<T, Function>;
        return delegate;
    }

    QuentaErrorCode operator()(Args... args) const { return stub_(object_, args...); }
    bool isEmpty() const { return stub_ == &callEmpty; }

private:
    using Stub = QuentaErrorCode (*)(void*, Args...);

    static QuentaErrorCode callEmpty(void*, Args...) { return E_not_implemented; }
    template <typename T, QuentaErrorCode (T::*Function)(Args...)>
    static QuentaErrorCode callMemberFunction(void* object, Args... args)
    {
        return (static_cast<T*>(object)->*Function)(args...);
    }

    void* object_ = nullptr;
    Stub stub_ = &callEmpty;
};

}  // namespace r0main
}  // namespace quenta
