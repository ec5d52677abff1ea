#pragma once

// The registration point a processor model publishes in the component registry for a
// plug-in interface type `I`, under the name `I::IFNAME()`; the same name asks the
// registered component for this interface. Only the standard library and the root
// interface are needed, so the processor-model library builds against it as it is.
// Virtual operations are in binary slot order: never reorder them.

#include <cstdint>

#include "Framework/Debug/CAInterface.h"

namespace fab {

template <class I>
class FactoryPluginInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return I::IFNAME(); }
    static constexpr uint32_t IFREVISION() { return 0; }

    // What a plug-in hands over: the processor model calls create() whenever it wants
    // a new object of `I`, which it then owns.
    class Factory
    {
    public:
        virtual ~Factory() {}
        // Null when the plug-in has none to give.
        virtual I* create() = 0;
    };

    // True when the factory, built for the release major.minor.patch, was accepted.
    virtual bool registerFactory(Factory* factory, uint32_t major, uint32_t minor, uint32_t patch) = 0;
};

}  // namespace fab
