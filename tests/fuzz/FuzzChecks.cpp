/*
 * Helpers the checks share: a failed condition becomes an exception, and one scheduler outlives
 * the single inputs.
 */
#include "FuzzChecks.h"

#include "support/TestScheduler.h"

namespace halvane_fuzz {

void require(bool holds, const std::string& what)
{
    if (!holds)
        throw CheckFailed(what);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // 'C' gives 2 + 10 = 12.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

halvane_test::TestScheduler& checkScheduler()
{
    // Built on the first call, then kept until the process exits.
    static halvane_test::TestScheduler scheduler;
    return scheduler;
}

}  // namespace halvane_fuzz
