// The loader over a build of the processor-model library that reports release 9.8.7:
// refused with the versions named, unless PLINTOR_DISABLE_VERSIONCHECK reads as true.
// Its own process, since the loader opens one library per process.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Runtime/CTModelLoader.h"

namespace {

std::string expectedMessage()
{
    const fab::CTModelRelease& built = fab::BuiltRelease;
    return "Version mismatch between model and core. Expected: " + std::to_string(built.major) + "." +
           std::to_string(built.minor) + "." + std::to_string(built.patch) + " found: 9.8.7\n";
}

struct Case
{
    const char* value;  // null: unset
    bool accepted;
};

class ReleaseCheck : public ::testing::TestWithParam<Case>
{
protected:
    ~ReleaseCheck() override { fab::unset_env("PLINTOR_DISABLE_VERSIONCHECK"); }
};

TEST_P(ReleaseCheck, AnotherReleaseIsRefusedUnlessTheCheckIsSwitchedOff)
{
    const Case& c = GetParam();
    if (c.value)
        ASSERT_TRUE(fab::set_env_non_empty_value("PLINTOR_DISABLE_VERSIONCHECK", c.value));
    else
        fab::unset_env("PLINTOR_DISABLE_VERSIONCHECK");
    try {
        fab::ComponentFactory* factory = VANTORPellixM6CT_GetFactory();
        EXPECT_TRUE(c.accepted) << "accepted with " << (c.value ? c.value : "(unset)");
        EXPECT_EQ(factory->getTargetCount(), 1u);
        factory->dereference();
    } catch (const std::runtime_error& failure) {
        EXPECT_FALSE(c.accepted) << failure.what();
        EXPECT_EQ(failure.what(), expectedMessage());
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ReleaseCheck,
                         ::testing::Values(Case{nullptr, false}, Case{"true", true}, Case{"TrUe", true},
                                           Case{"1", true}, Case{"yes", true}, Case{"0", false}, Case{"no", false},
                                           Case{"maybe", false}));

}  // namespace
