#pragma once

// The secure enclave with its children's ports and its internal lines in reach of tests
// and benchmarks, built through a factory like the enclave itself.

#include <stdexcept>
#include <string>

#include "Platform/Generated/SecureEnclave/OrvexSE.h"

namespace IoT_Halvane_2400_NMS {

class EnclaveUnderTest : public Component__Orvex_SE
{
public:
    using Component__Orvex_SE::Component__Orvex_SE;
    using Component__Orvex_SE::cpu_poreset;
    using Component__Orvex_SE::cpu_stcalib;
    using Component__Orvex_SE::cpu_sysreset;
    using Component__Orvex_SE::peripherals_reset;

    // The port `name` of the child `instance`; an unknown child is a logic error.
    fab::Port& port(const std::string& instance, const std::string& name)
    {
        const Table<GeneratedChild> children = description().children;
        for (std::size_t index = 0; index < children.size(); ++index)
            if (instance == children[index].instance)
                return childPort(index, name);
        throw std::logic_error("the enclave has no child " + instance);
    }
};

inline fab::ComponentFactory* EnclaveUnderTest_GetFactory()
{
    return new GeneratedFactory<EnclaveUnderTest>;
}

}  // namespace IoT_Halvane_2400_NMS
