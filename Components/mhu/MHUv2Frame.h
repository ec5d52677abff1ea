#pragma once

// What the two frames of a unit share: the register objects they own, built from their
// tables, the configuration, and the helpers their behaviours use.

#include <cstddef>
#include <memory>
#include <vector>

#include "Components/mhu/Common.h"
#include "Components/mhu/MHUv2Definitions.h"
#include "Framework/Scheduling/Signal.h"
#include "Framework/Scheduling/ValuePorts.h"

namespace MHUv2NS {

class mhuv2_frame : public MHUBase::register_handler
{
public:
    const Config& configuration() const { return config; }

protected:
    using Record = MHUBase::MHURegister;

    // Makes the register of `row` at `offset`, owned by the frame, and enters its record.
    void addRegister(const FrameRegister& row, uint32_t offset, Record& record);
    // The channel whose record `which` of `channels` is in a bus write, or -1 for none
    // (the debugger's register view writes no record in access).
    template <std::size_t PerChannel>
    int channelInAccess(const Record (&channels)[MaxChannels][PerChannel], std::size_t which) const
    {
        for (uint32_t channel = 0; channel < config.NUM_CH; ++channel)
            if (channels[channel][which].in_access)
                return int(channel);
        return -1;
    }

    static uint32_t valueOf(const Record& record) { return record.reg->getValue(); }
    // Stores into a register without side effects of its own (no callback class).
    static void setValueOf(Record& record, uint32_t value) { record.reg->writeValue(value); }
    // Drives an output when something answers it (its default binding counts).
    static void drive(fab::Signal& output, bool asserted)
    {
        if (!output.setValue.empty())
            output.setValue(asserted ? fab::Signal::Set : fab::Signal::Clear);
    }
    static void setBit(Record& record, uint32_t bit, bool on)
    {
        const uint32_t value = valueOf(record);
        setValueOf(record, on ? value | (1u << bit) : value & ~(1u << bit));
    }

    Config config;

private:
    std::vector<std::unique_ptr<KitsNS::RegisterBase>> owned;
};

}  // namespace MHUv2NS
