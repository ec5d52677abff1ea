// A small library that the host-service tests load at run time; each copy is built
// under its own name and answers with it.
#include "Framework/Base/Export.h"

namespace halvane_fixture {

HALVANE_EXPORT int twice(int value)
{
    return 2 * value;
}

} // namespace halvane_fixture

extern "C" HALVANE_EXPORT const char* halvane_fixture_name()
{
    return HALVANE_FIXTURE_NAME;
}

extern "C" HALVANE_EXPORT void* halvane_fixture_twice()
{
    return reinterpret_cast<void*>(&halvane_fixture::twice);
}
