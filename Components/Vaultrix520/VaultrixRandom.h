#pragma once

// The process-wide pseudo-random generator behind the accelerators' random number model:
// one sequence of 32-bit words for the whole process. Seeding restarts it, so a seed
// gives the same words in every run; every accelerator draws from the same sequence.

#include <cstdint>

namespace VaultrixRandom {

void seed(uint32_t value);
uint32_t next();

}  // namespace VaultrixRandom
