// A ForkSafeMutex of this library's own copy of the base code, and a record its copy makes
// anew in a fork child.

#include "Framework/Base/Export.h"
#include "Framework/Base/Threads/ForkRenewal.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"

namespace {

fab::ForkSafeMutex fixtureLock;

// Listed as the library loads and unlisted as it unloads: its destructor takes the copy's
// renewal list after the copy has left the forks.
class FixtureRecord final : public fab::RenewedInForkChild
{
public:
    FixtureRecord() { listForForkChild(); }
    ~FixtureRecord() { unlistForForkChild(); }
    void renewInForkChild() override {}
};

FixtureRecord fixtureRecord;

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
