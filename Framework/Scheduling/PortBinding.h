#pragma once

// The binding of a member function, as port classes and components hand it to a
// connector's addBinding or addDefaultBinding.

#include "Framework/Connectors/FastDelegate.h"

namespace fab {

template <class Object, class Member>
fastdelegate::DelegateMemento memberBinding(Object* object, Member member)
{
    return fastdelegate::MakeDelegate(object, member).GetMemento();
}

}  // namespace fab
