#pragma once

// The part number every message handling unit of the chip reports as its product
// identification: one value for the enclave's units and the external systems' alike.

#include <cstdint>

namespace IoT_Halvane_2400_NMS {

constexpr uint32_t MessageUnitPartNumber = 0x1B3;

}  // namespace IoT_Halvane_2400_NMS
