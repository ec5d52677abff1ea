// A plug-in whose build note says a build other than this one's, and which says so on
// standard error if any of its code runs.

#include <unistd.h>

#include "Framework/Base/Host/LibraryBuild.h"

HALVANE_BUILD_NOTE(1000);

namespace {

struct SayAtLoad
{
    SayAtLoad()
    {
        static const char text[] = "the plug-in of the other build ran its code\n";
        static_cast<void>(::write(STDERR_FILENO, text, sizeof text - 1));
    }
} sayAtLoad;

}  // namespace

extern "C" __attribute__((visibility("default"))) void* GetCAInterface()
{
    return nullptr;
}
