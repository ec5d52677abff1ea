#pragma once

// The CRC-32 of zlib (the same polynomial and values), by carry-less multiplication where the
// processor has it: the checksum of a checkpoint's records and of what the run's outputs
// wrote, kept as their bytes go out.

#include <cstddef>
#include <cstdint>

namespace fab {

// `checksum` carried on over `n` more bytes; 0 is the checksum of no bytes.
uint32_t addToChecksum(uint32_t checksum, const void* bytes, size_t n);

}  // namespace fab
