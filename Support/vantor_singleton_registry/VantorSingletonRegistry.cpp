// Stand-in for the optional outside singleton-registry library: it keeps one object
// registry for the process it is loaded into and hands the same one to every caller.

#include "Framework/Base/Export.h"
#include "Framework/Base/Process/ProcessSingletonRecords.h"

namespace {

// Zero-initialised: an empty registry with an unlocked mutex.
ProcessSingleton::ProcessObjectRegistry processRegistry;

} // namespace

extern "C" HALVANE_EXPORT ProcessSingleton::ProcessObjectRegistry* vantor_getSingletonRegistry()
{
    return &processRegistry;
}
