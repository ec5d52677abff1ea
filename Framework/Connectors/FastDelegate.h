#pragma once

// Delegates: an object together with one of its member functions (or a free function
// standing in for such a pair), stored by value and called like a function. Every
// signature has the same content, a memento of two words' worth of member-function
// pointer plus the object, so lists of bindings of any signature can be kept untyped
// and turned back into a typed delegate by copying.
//
// The member function is held in the platform's native member-function-pointer form,
// converted to a pointer to a member of a placeholder class without changing its
// content; a call converts it back to the typed form and calls through it, so the
// platform applies the this-adjustment and the virtual-table lookup as it would for
// the original pointer.

#include <cstdint>
#include <cstring>
#include <utility>

namespace fastdelegate {
namespace detail {

// Stands for the class of every bound object.
class GenericClass
{
};
using GenericMemFn = void (GenericClass::*)();

template <class Out, class In>
inline Out implicit_cast(In in)
{
    return in;
}

// Reinterprets one member-function pointer as another of a different class or
// signature, bit for bit (every member-function pointer has the same size here).
template <class To, class From>
inline To member_pointer_cast(From from)
{
    static_assert(sizeof(To) == sizeof(From), "member-function pointers differ in size");
    To to;
    std::memcpy(&to, &from, sizeof(to));
    return to;
}

}  // namespace detail

class DelegateMemento
{
public:
    DelegateMemento() = default;
    DelegateMemento(detail::GenericClass* object, detail::GenericMemFn function)
        : boundObject(object), boundFunction(function)
    {
    }

    bool empty() const { return boundObject == nullptr && boundFunction == nullptr; }
    // Same object, and member functions equal as the platform compares them.
    bool IsEqual(const DelegateMemento& other) const
    {
        return boundObject == other.boundObject && boundFunction == other.boundFunction;
    }
    // Orders by object, then by the bytes of the member-function pointers.
    bool IsLess(const DelegateMemento& other) const
    {
        if (boundObject != other.boundObject)
            return boundObject < other.boundObject;
        return std::memcmp(&boundFunction, &other.boundFunction, sizeof(boundFunction)) < 0;
    }
    bool operator==(const DelegateMemento& other) const { return IsEqual(other); }
    bool operator!=(const DelegateMemento& other) const { return !IsEqual(other); }
    void SetMementoFrom(const DelegateMemento& other) { *this = other; }

    detail::GenericClass* object() const { return boundObject; }
    detail::GenericMemFn function() const { return boundFunction; }

    // Calls the stored member function as one of signature R(Args...). The arguments
    // are passed as the signature declares them: a by-value argument is copied from
    // the caller's value, references and pointers pass unchanged.
    template <class R, class... Args>
    R call(Args&... args) const
    {
        using TypedMemFn = R (detail::GenericClass::*)(Args...);
        return (boundObject->*detail::member_pointer_cast<TypedMemFn>(boundFunction))(args...);
    }

protected:
    detail::GenericClass* boundObject = nullptr;
    detail::GenericMemFn boundFunction = nullptr;
};

template <class Signature>
class FastDelegate;

template <class R, class... Args>
class FastDelegate<R(Args...)>
{
public:
    using StaticFunctionPtr = R (*)(Args...);

    FastDelegate() = default;
    template <class X, class Y>
    FastDelegate(Y* object, R (X::*member)(Args...))
    {
        bind(object, member);
    }
    template <class X, class Y>
    FastDelegate(const Y* object, R (X::*member)(Args...) const)
    {
        bind(object, member);
    }
    // A null function gives the empty delegate.
    FastDelegate(StaticFunctionPtr function) { bind(function); }

    template <class X, class Y>
    void bind(Y* object, R (X::*member)(Args...))
    {
        store(detail::implicit_cast<X*>(object), member);
    }
    template <class X, class Y>
    void bind(const Y* object, R (X::*member)(Args...) const)
    {
        store(const_cast<X*>(detail::implicit_cast<const X*>(object)), member);
    }
    void bind(StaticFunctionPtr function)
    {
        if (function == nullptr) {
            closure = DelegateMemento();
            return;
        }
        closure = DelegateMemento(
            reinterpret_cast<detail::GenericClass*>(reinterpret_cast<uintptr_t>(function)),
            detail::member_pointer_cast<detail::GenericMemFn>(&FastDelegate::InvokeStaticFunction));
    }

    R operator()(Args... args) const { return closure.call<R, Args...>(args...); }

    // Entered with the stored free function's address as `this`.
    R InvokeStaticFunction(Args... args) const
    {
        return (*reinterpret_cast<StaticFunctionPtr>(reinterpret_cast<uintptr_t>(this)))(
            std::forward<Args>(args)...);
    }

    bool empty() const { return closure.empty(); }
    void clear() { closure = DelegateMemento(); }
    const DelegateMemento& GetMemento() const { return closure; }
    void SetMemento(const DelegateMemento& memento) { closure.SetMementoFrom(memento); }

    bool operator==(const FastDelegate& other) const { return closure.IsEqual(other.closure); }
    bool operator!=(const FastDelegate& other) const { return !closure.IsEqual(other.closure); }

private:
    template <class X, class MemFn>
    void store(X* object, MemFn member)
    {
        closure = DelegateMemento(reinterpret_cast<detail::GenericClass*>(object),
                                  detail::member_pointer_cast<detail::GenericMemFn>(member));
    }

    DelegateMemento closure;
};

template <class R>
using FastDelegate0 = FastDelegate<R()>;
template <class A1, class R>
using FastDelegate1 = FastDelegate<R(A1)>;
template <class A1, class A2, class R>
using FastDelegate2 = FastDelegate<R(A1, A2)>;
template <class A1, class A2, class A3, class R>
using FastDelegate3 = FastDelegate<R(A1, A2, A3)>;
template <class A1, class A2, class A3, class A4, class R>
using FastDelegate4 = FastDelegate<R(A1, A2, A3, A4)>;
template <class A1, class A2, class A3, class A4, class A5, class R>
using FastDelegate5 = FastDelegate<R(A1, A2, A3, A4, A5)>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class R>
using FastDelegate6 = FastDelegate<R(A1, A2, A3, A4, A5, A6)>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class R>
using FastDelegate7 = FastDelegate<R(A1, A2, A3, A4, A5, A6, A7)>;

template <class X, class Y, class R, class... Args>
FastDelegate<R(Args...)> MakeDelegate(Y* object, R (X::*member)(Args...))
{
    return FastDelegate<R(Args...)>(object, member);
}

template <class X, class Y, class R, class... Args>
FastDelegate<R(Args...)> MakeDelegate(const Y* object, R (X::*member)(Args...) const)
{
    return FastDelegate<R(Args...)>(object, member);
}

}  // namespace fastdelegate
