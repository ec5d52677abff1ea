#include "Components/PPU/PPURegisterTable.h"

#include "Framework/Components/FABParams.h"

namespace PPUv1NS {

uint32_t resetValueOf(const PPURegisterSpec& spec, const fab::Params& params)
{
    uint32_t value = spec.resetValue;
    if (spec.resetKey)
        params.get(spec.resetKey, value);
    return value;
}

}  // namespace PPUv1NS
