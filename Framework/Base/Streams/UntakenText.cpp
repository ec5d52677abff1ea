#include "Framework/Base/Streams/UntakenText.h"

#include <cstdint>

namespace fab {

std::string untakenText(uint64_t bytes, const std::string& name)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    std::string amount = bytes == 1 ? "1 byte" : std::to_string(bytes) + " bytes";
    uint64_t scale = 1024;
    for (const char* unit : units) {
        if (bytes < scale)
            break;
        amount = std::to_string((bytes + scale / 2) / scale) + " " + unit;
        if (scale > UINT64_MAX / 1024)
            break;
        scale *= 1024;
    }
    return amount + " not taken by the reader of " + name;
}

}  // namespace fab
