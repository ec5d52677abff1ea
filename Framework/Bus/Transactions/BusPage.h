#pragma once

// The bus page: the unit in which channels are routed and direct access is granted.

#include <cstdint>

namespace pv {

constexpr uint64_t BUS_PAGE_SIZE = 4096;
constexpr uint64_t BUS_PAGE_OFFSET_MASK = BUS_PAGE_SIZE - 1;

}  // namespace pv
