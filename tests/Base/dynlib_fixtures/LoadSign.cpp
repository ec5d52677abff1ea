// A library that leaves a sign as it loads: its constructor sets HALVANE_LOAD_SIGN to its
// name. It carries a build note of build 7, made as the delivered libraries make theirs.
#include <cstdlib>

#include "Framework/Base/Export.h"
#include "Framework/Base/Host/LibraryBuild.h"

HALVANE_BUILD_NOTE(7);

namespace {

struct SignAtLoad
{
    SignAtLoad() { ::setenv("HALVANE_LOAD_SIGN", HALVANE_FIXTURE_NAME, 1); }
} signAtLoad;

}  // namespace

extern "C" HALVANE_EXPORT const char* halvane_fixture_name()
{
    return HALVANE_FIXTURE_NAME;
}
