/*
 * Throws CheckFailed with the caller's text when a condition is false.
 */
#include "FuzzChecks.h"

namespace halvane_fuzz {

// Arguments are evaluated first, so `what` must be buildable even when `holds` is true.
void require(bool holds, const std::string& what)
{
    if (!holds)
        throw CheckFailed(what);
}

}  // namespace halvane_fuzz
