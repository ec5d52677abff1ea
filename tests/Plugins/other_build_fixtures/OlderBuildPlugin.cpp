// A plug-in of a build before versioned record names, as far as its loading goes: it attaches
// to the process's singleton registry as that build does (OlderRecord.h) and exports no build.

#include "tests/Plugins/other_build_fixtures/OlderRecord.h"

namespace {

struct AttachAtLoad
{
    AttachAtLoad() { older_build::attachAtLoad(); }
} attachAtLoad;

}  // namespace

extern "C" __attribute__((visibility("default"))) void* GetCAInterface()
{
    return nullptr;
}
