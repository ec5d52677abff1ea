#pragma once

// The names of the atomic operations, as the memory and atomic records show them.

#include <cstdint>

namespace korrin {

constexpr uint32_t AtomicOperationCount = 22;

// Null for an index from AtomicOperationCount on.
const char* atomicOperationName(uint32_t index);

}  // namespace korrin
