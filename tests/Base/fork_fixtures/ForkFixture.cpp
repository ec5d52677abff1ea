// A ForkSafeMutex of this library's own copy of the base code.

#include "Framework/Base/Export.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"

namespace {

fab::ForkSafeMutex fixtureLock;

}  // namespace

extern "C" {

HALVANE_EXPORT void forkFixtureLock()
{
    fixtureLock.lock();
}

HALVANE_EXPORT void forkFixtureUnlock()
{
    fixtureLock.unlock();
}

}  // extern "C"
