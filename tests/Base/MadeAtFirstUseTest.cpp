// What a library's copy of the base code made at first use goes as the library unloads: a
// host that loads and unloads plug-ins round after round keeps nothing of them. The copy
// here makes the end-of-run flag's handle, as a plug-in's trace does when it waits at the
// run's end.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "support/TestPaths.h"
#include "support/UnloadRounds.h"
#include "tests/Base/singleton_fixtures/FixtureLibrary.h"

namespace {

TEST(MadeAtFirstUse, ACopyUnloadedRoundAfterRoundLeavesNothing)
{
    halvane_test::expectUnloadRoundsLeaveNothing(8, [] {
        const FixtureCopy copy(halvane_test::buildPath("SINGLETON_FIXTURE_A"));
        void* const library = ::dlopen(copy.path().c_str(), RTLD_NOW | RTLD_LOCAL);
        auto* const asked = library ? reinterpret_cast<bool (*)()>(::dlsym(library, "fixtureEndOfRunAsked")) : nullptr;
        if (!asked || asked())
            return 3;
        ::dlclose(library);
        return ::dlopen(copy.path().c_str(), RTLD_NOW | RTLD_NOLOAD) ? halvane_test::LibraryKept : 0;
    });
}

}  // namespace
