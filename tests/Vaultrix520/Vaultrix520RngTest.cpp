// The random number source on the behaviour object alone: seeded sequences, samples,
// the SRAM fill and the interrupt bits up to the irq output.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Components/Vaultrix520/Vaultrix520Core.h"

namespace {

namespace rng {
// The six entropy words run from 0x114 to 0x128. Reading the last one has a side effect: it draws
// a new sample.
constexpr uint32_t Imr = 0x100, Isr = 0x104, Icr = 0x108, Valid = 0x110, Ehr0 = 0x114, Ehr5 = 0x128,
                   SourceEnable = 0x12C, SoftwareReset = 0x140, DmaEnable = 0x1C8, DmaAddress = 0x1D0,
                   DmaSamples = 0x1D4, DmaStatus = 0x1DC;
// The host registers gather the interrupt causes of the blocks; the source's own Isr and Imr sit
// one level below.
constexpr uint32_t HostIrr = 0xA00, HostImr = 0xA04;
constexpr uint32_t RngInt = 1u << 10, EhrValid = 1u << 0, DmaDone = 1u << 5;
}  // namespace rng

struct Source
{
    explicit Source(uint32_t seed) : core(static_cast<Vaultrix520Core*>(GetVaultrix520Core()))
    {
        core->set_rng_seed(seed);
        // Records the levels in the order they are reported. The callback captures this, so the
        // Source must not move while its core is in use.
        core->irq_callback = [this](bool level) { irq.push_back(level); };
    }
    void write(uint32_t offset, uint32_t value) { core->write_reg_pvbus_s(offset, value); }
    uint32_t read(uint32_t offset) { return core->read_reg_pvbus_s(offset); }
    // The words are read in ascending order because the read of Ehr5 replaces the sample. After
    // the call the registers therefore hold the next sample, not the one returned.
    std::vector<uint32_t> sample()
    {
        write(rng::SourceEnable, 1);
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < 6; ++i)
            words.push_back(read(rng::Ehr0 + 4 * i));
        return words;
    }
    uint32_t sramWord(uint32_t at) const
    {
        // The SRAM is a byte array, so the word is put together with its lowest byte first. at is
        // a byte offset and at + 3 must lie inside the array.
        const auto& sram = core->sram_contents();
        return uint32_t(sram[at]) | uint32_t(sram[at + 1]) << 8 | uint32_t(sram[at + 2]) << 16 |
               uint32_t(sram[at + 3]) << 24;
    }

    std::unique_ptr<Vaultrix520Core> core;
    std::vector<bool> irq;
};

TEST(Vaultrix520Rng, OneSeedGivesOneSequence)
{
    // The inner block destroys the first core before the second is made, so the equal sequences
    // come from the seed and not from a shared generator.
    std::vector<uint32_t> first;
    {
        Source source(1234);
        first = source.sample();
    }
    Source again(1234);
    EXPECT_EQ(again.sample(), first);
    Source other(4321);
    EXPECT_NE(other.sample(), first);
    EXPECT_NE(first[0], first[1]);
}

TEST(Vaultrix520Rng, SamplesSetValidityAndRaiseTheInterrupt)
{
    Source source(7);
    source.write(rng::HostImr, 0);
    // A set mask bit blocks its cause: 0x3E leaves bit 0 open and blocks bits 1 to 5.
    source.write(rng::Imr, 0x3E);  // EHR_VALID unmasked
    EXPECT_EQ(source.read(rng::HostIrr) & rng::RngInt, 0u);
    source.sample();
    EXPECT_EQ(source.read(rng::Valid), 1u);
    EXPECT_EQ(source.read(rng::Isr), rng::EhrValid);
    EXPECT_EQ(source.read(rng::HostIrr) & rng::RngInt, rng::RngInt);
    // One entry is expected although sample() draws twice, since the level is already high at the
    // second draw.
    EXPECT_EQ(source.irq, std::vector<bool>{true});

    const uint32_t last = source.read(rng::Ehr5);
    const uint32_t peeked = source.core->peek_reg_pvbus_s(rng::Ehr5);
    EXPECT_NE(peeked, last) << "the read drew a new sample";
    EXPECT_EQ(source.read(rng::Ehr5), peeked) << "a debugger's peek draws nothing";

    source.write(rng::SoftwareReset, 1);
    EXPECT_EQ(source.read(rng::Imr), 0u);
    EXPECT_EQ(source.read(rng::Isr), 0u);
    EXPECT_EQ(source.read(rng::Valid), 0u);
    EXPECT_EQ(source.irq, (std::vector<bool>{true, false}));
}

TEST(Vaultrix520Rng, DmaFillsTheSramAndOnlyTheClearedBitGoes)
{
    Source source(99);
    source.write(rng::HostImr, 0);
    source.write(rng::Imr, 0);
    source.write(rng::DmaAddress, 0x10);
    // The low eight bits hold the count, so 0x105 asks for 5 words. They fill byte offsets 0x10 to
    // 0x23, and 0x24 is the first one left alone.
    source.write(rng::DmaSamples, 0x105);
    source.write(rng::DmaEnable, 1);
    EXPECT_EQ(source.read(rng::DmaStatus) >> 3 & 0xFF, 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_NE(source.sramWord(0x10 + 4 * i), 0u) << "word " << i;
    EXPECT_EQ(source.sramWord(0x24), 0u) << "the sixth word is not written";
    EXPECT_EQ(source.read(rng::Valid), 0u) << "the fill leaves the entropy words alone";

    source.write(rng::SourceEnable, 1);
    EXPECT_EQ(source.read(rng::Isr), rng::EhrValid | rng::DmaDone);
    // Writing a one clears that cause alone. EhrValid stays set and keeps the host's bit up.
    source.write(rng::Icr, rng::DmaDone);
    EXPECT_EQ(source.read(rng::Isr), rng::EhrValid);
    EXPECT_EQ(source.read(rng::Imr), 0u);
    EXPECT_EQ(source.read(rng::HostIrr) & rng::RngInt, rng::RngInt);

    // No samples still completes; words past the SRAM's end are dropped.
    source.write(rng::Icr, 0x3F);
    source.write(rng::DmaSamples, 0);
    source.write(rng::DmaEnable, 1);
    EXPECT_EQ(source.read(rng::Isr), rng::DmaDone);
    // From 0x7F8 there is room for two words, at 0x7F8 and 0x7FC, out of the 255 requested.
    source.write(rng::DmaAddress, 0x7F8);
    source.write(rng::DmaSamples, 0xFF);
    source.write(rng::DmaEnable, 1);
    EXPECT_NE(source.sramWord(0x7FC), 0u);
    EXPECT_EQ(source.core->sram_contents().size(), 2048u);
}

TEST(Vaultrix520Rng, DebugControlIsFrozenUnderTheFatalLock)
{
    constexpr uint32_t DebugControl = 0x138, LockBits = 0x1E34;
    Source source(5);
    source.write(DebugControl, 0x2);
    EXPECT_EQ(source.read(DebugControl), 0x2u);
    // The lock both clears the value set before and makes the later write of 0xE have no effect.
    source.write(LockBits, 1);
    EXPECT_EQ(source.read(DebugControl), 0u) << "the fatal error's warm reset";
    source.write(DebugControl, 0xE);
    EXPECT_EQ(source.read(DebugControl), 0u);
}

}  // namespace
