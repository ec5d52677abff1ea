#pragma once

// What the two frames of a unit share: the register objects they own, built from their
// tables, the configuration, and the helpers their behaviours use.

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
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

    // The doorbell lines between the frames, and the interrupts both frames raise: one
    // of each per configured channel, made by `makeChannelPorts`.
    std::vector<fab::ValuePort> msg;
    std::vector<fab::ValuePort> msg_clr;
    std::vector<fab::Signal> ch_irq;
    fab::Signal combined_irq;

protected:
    using Record = MHUBase::MHURegister;
    // The records of the configured channels alone, `PerChannel` each.
    template <std::size_t PerChannel>
    using ChannelRecords = std::vector<std::array<Record, PerChannel>>;

    // The ports of the configured channels alone: a unit has up to 124, most use a few.
    void makeChannelPorts();

    // Makes the register of `row` at `offset`, owned by the frame, and enters its record.
    void addRegister(const FrameRegister& row, uint32_t offset, Record& record);
    // Enters the registers of a frame: one window of `channelRows` per configured channel,
    // the frame's own rows up to the identification, then the identification registers.
    // `channels` gets a record set per configured channel; the records stay where they are
    // from then on, as the banks keep pointers to them.
    template <std::size_t PerChannel, std::size_t OwnRows, std::size_t FrameRecords>
    void addFrameRegisters(const FrameRegister (&channelRows)[PerChannel], ChannelRecords<PerChannel>& channels,
                           const FrameRegister (&frameRows)[OwnRows], Record (&frame)[FrameRecords])
    {
        static_assert(FrameRecords == OwnRows + IdentificationRegisters, "one row per record");
        channels = ChannelRecords<PerChannel>(config.NUM_CH);
        for (std::size_t which = 0; which < PerChannel; ++which)
            for (uint32_t channel = 0; channel < config.NUM_CH; ++channel)
                addRegister(channelRows[which], channel * ChannelWindow + channelRows[which].offset,
                            channels[channel][which]);
        for (std::size_t index = 0; index < OwnRows; ++index)
            addRegister(frameRows[index], frameRows[index].offset, frame[index]);
        const auto identification = identificationRegisters(config);
        for (std::size_t index = 0; index < IdentificationRegisters; ++index)
            addRegister(identification[index], identification[index].offset, frame[OwnRows + index]);
    }
    // The channel whose record `which` of `channels` is in a bus write, or -1 for none
    // (the debugger's register view writes no record in access).
    template <std::size_t PerChannel>
    int channelInAccess(const ChannelRecords<PerChannel>& channels, std::size_t which) const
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

    // Sets or clears the channel's bit in the combined status words from `firstWord` on.
    static void setCombinedStatus(Record* firstWord, uint32_t channel, bool on)
    {
        setBit(firstWord[channel / 32], channel % 32, on);
    }
    bool anyChannelPending() const
    {
        for (uint32_t channel = 0; channel < config.NUM_CH; ++channel)
            if (ch_int_pending[channel])
                return true;
        return false;
    }
    // Shows `active` in the combined interrupt bit of `status` and drives the combined
    // interrupt where it changes and something answers it.
    void showCombinedInterrupt(Record& status, bool active)
    {
        setBit(status, CombinedInterruptBit, active);
        if (active != combined_asserted && !combined_irq.setValue.empty()) {
            combined_asserted = active;
            drive(combined_irq, active);
        }
    }

    Config config;
    bool ch_int_pending[MaxChannels] = {};
    bool combined_asserted = false;

private:
    std::vector<std::unique_ptr<KitsNS::RegisterBase>> owned;
};

// A register whose writes act on its frame: it stores the value, then calls `OnWrite` on
// the frame, with the stored value where the member takes one.
template <class Frame, class Def, auto OnWrite>
class FrameActionRegister : public KitsNS::RegisterFieldWithCallback<Frame, Def>
{
    using Stored = KitsNS::RegisterFieldWithCallback<Frame, Def>;

public:
    using KitsNS::RegisterFieldWithCallback<Frame, Def>::RegisterFieldWithCallback;
    void writeValue(uint32_t value) override
    {
        Stored::writeValue(value);
        if constexpr (std::is_invocable_v<decltype(OnWrite), Frame&, uint32_t>)
            (this->parent->*OnWrite)(this->getValue());
        else
            (this->parent->*OnWrite)();
    }
};

}  // namespace MHUv2NS
