#pragma once

// Delegates of port-array elements: one member function serves every element and takes
// the element's index before the behaviour's arguments.

#include <cstdint>

#include "Framework/Components/ConnectorBase/ConnectorBase.h"

namespace fab {

template <class Signature>
class VectoredDelegate;

template <class R, class... Args>
class VectoredDelegate<R(Args...)> : public IndexedDelegateMemento
{
public:
    template <class X, class Y>
    VectoredDelegate(uint32_t index, Y* object, R (X::*member)(uint32_t, Args...))
        : IndexedDelegateMemento(index, fastdelegate::FastDelegate<R(uint32_t, Args...)>(object, member).GetMemento())
    {
        setBindable(fastdelegate::FastDelegate<R(Args...)>(this, &VectoredDelegate::invoke).GetMemento());
    }

    R invoke(Args... args) const
    {
        uint32_t index = getIndex();
        return getMember().template call<R, uint32_t, Args...>(index, args...);
    }
};

template <class A, class R>
using VectoredDelegate1 = VectoredDelegate<R(A)>;
template <class A1, class A2, class R>
using VectoredDelegate2 = VectoredDelegate<R(A1, A2)>;

}  // namespace fab
