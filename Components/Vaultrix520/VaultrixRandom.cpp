/*
 * Keeps one Mersenne Twister, built on first use, which seeding and drawing both reach through one
 * accessor.
 */
#include "Components/Vaultrix520/VaultrixRandom.h"

#include <random>

namespace VaultrixRandom {
namespace {

std::mt19937& generator()
{
    static std::mt19937 instance;
    return instance;
}

}  // namespace

void seed(uint32_t value)
{
    generator().seed(value);
}

uint32_t next()
{
    return uint32_t(generator()());
}

}  // namespace VaultrixRandom
