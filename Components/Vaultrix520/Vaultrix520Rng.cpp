// The crypto accelerator's random number source: entropy words, the SRAM fill and their
// interrupt bits, drawn from the process-wide generator.

#include <ctime>

#include "Components/Vaultrix520/Vaultrix520Core.h"
#include "Components/Vaultrix520/VaultrixRandom.h"

namespace {

constexpr uint32_t EhrValid = 1u << 0;
constexpr uint32_t RngDmaDone = 1u << 5;
constexpr uint32_t RngMaskBits = 0x3F;
constexpr uint32_t RngIntBit = 1u << 10;
constexpr uint32_t EhrDataOffset = 0x114;
constexpr uint32_t NumOfSamplesShift = 3;
constexpr uint32_t NumOfSamplesMask = 0xFFu << NumOfSamplesShift;

}  // namespace

// Seeded on the first draw: by then RNG_SEED has its configured value.
uint32_t Vaultrix520Core::rng_draw()
{
    // A non-zero rng_seed makes the whole sequence repeatable; zero takes the clock instead. The
    // flag keeps later draws from restarting the sequence.
    if (!rng_seeded) {
        VaultrixRandom::seed(rng_seed ? rng_seed : uint32_t(std::time(nullptr)));
        rng_seeded = true;
    }
    return VaultrixRandom::next();
}

void Vaultrix520Core::rng_sample()
{
    // The six words sit at consecutive register offsets, 0x114 to 0x128, and setValue stores them
    // without passing through the core's accessors.
    for (uint32_t i = 0; i < 6; ++i)
        register_map.at(EhrDataOffset + 4 * i)->setValue(rng_draw());
    RNG_TRNG_VALID.value |= 1;
    RNG_RNG_ISR.value |= EhrValid;
}

void Vaultrix520Core::update_rng_int()
{
    // A set mask bit silences its source. With ISR 0x21 and IMR 0x01, bit 5 is still pending, so
    // the host interrupt bit is raised.
    if (RNG_RNG_ISR.value & ~RNG_RNG_IMR.value & RngMaskBits)
        HOST_RGF_HOST_RGF_IRR.value |= RngIntBit;
    else
        HOST_RGF_HOST_RGF_IRR.value &= ~RngIntBit;
    update_irq();
}

void Vaultrix520Core::write_RNG_RND_SOURCE_ENABLE(uint32_t value)
{
    Vaultrix520_core::write_RNG_RND_SOURCE_ENABLE(value);
    if (value & 1)
        rng_sample();
    update_rng_int();
}

uint32_t Vaultrix520Core::read_RNG_EHR_DATA_5()
{
    // The word is fetched before resampling; otherwise the caller would get one from the next
    // sample. Reading this last word is what triggers a fresh sample while the source is enabled.
    const uint32_t value = Vaultrix520_core::read_RNG_EHR_DATA_5();
    if (RNG_RND_SOURCE_ENABLE.value & 1) {
        rng_sample();
        update_rng_int();
    }
    return value;
}

void Vaultrix520Core::write_RNG_RNG_DMA_ENABLE(uint32_t)
{
    const uint32_t count = RNG_RNG_DMA_SAMPLES_NUM.value & 0xFF;
    const uint32_t base = RNG_RNG_DMA_SRAM_ADDR.value & 0x7FF;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = rng_draw();
        const uint32_t at = base + 4 * i;
        // Words that would run past the SRAM are drawn and dropped.
        if (at + 4 > SramBytes)
            continue;
        for (uint32_t b = 0; b < 4; ++b)
            sram[at + b] = uint8_t(word >> (8 * b));
    }
    // The count, at most 255, goes into bits 3 to 10 and includes dropped words; the other status
    // bits are kept.
    RNG_RNG_DMA_STATUS.value = (RNG_RNG_DMA_STATUS.value & ~NumOfSamplesMask) | count << NumOfSamplesShift;
    RNG_RNG_ISR.value |= RngDmaDone;
    update_rng_int();
}

void Vaultrix520Core::write_RNG_RNG_IMR(uint32_t value)
{
    RNG_RNG_IMR.value = value & RngMaskBits;
    update_rng_int();
}

void Vaultrix520Core::write_RNG_RNG_ICR(uint32_t value)
{
    Vaultrix520_core::write_RNG_RNG_ICR(value);
    // Writing 1 to a bit clears it in the ISR, and the host interrupt bit must then be worked out
    // again.
    RNG_RNG_ISR.value &= ~value;
    update_rng_int();
}

void Vaultrix520Core::write_RNG_RNG_SW_RESET(uint32_t)
{
    RNG_RNG_IMR.value = 0;
    RNG_RNG_ISR.value = 0;
    RNG_RNG_DMA_STATUS.value = 0;
    RNG_TRNG_VALID.value &= ~1u;
    update_rng_int();
}

void Vaultrix520Core::write_RNG_TRNG_DEBUG_CONTROL(uint32_t value)
{
    if (!fatal_lock())
        Vaultrix520_core::write_RNG_TRNG_DEBUG_CONTROL(value);
}
