#include "Components/PPU/PPURegisterTable.h"

#include "Framework/Components/Core/FABParams.h"

namespace PPUv1NS {

uint32_t resetValueOf(const PPURegisterRow& row, const fab::Params& params)
{
    uint32_t value = row.resetValue;
    if (row.resetKey)
        params.get(row.resetKey, value);
    return value;
}

}  // namespace PPUv1NS
