// The descriptors a program gave the platform: recorded as the first library of the
// process was loaded, kept by every library loaded after it with a copy of the code of
// its own, and each still the same open file to count as given.

#include "Framework/Base/Files/CallerDescriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tests/Base/singleton_fixtures/FixtureLibrary.h"
#include "tests/Base/singleton_fixtures/SingletonFixture.h"
#include "support/ExitInTime.h"
#include "support/TestPaths.h"

namespace {

// A file of the case's own, already removed; its descriptor.
int scratchDescriptor()
{
    std::string name = ::testing::TempDir() + "caller-descriptors-XXXXXX";
    const int descriptor = ::mkstemp(&name[0]);
    if (descriptor >= 0)
        ::unlink(name.c_str());
    return descriptor;
}

// A library loaded after the process opened a file records it as open at its own load,
// yet it is not given: the first record is the process's. Standard output, given at the
// start, is; but not once its number stands for another file.
TEST(CallerDescriptors, OnlyWhatTheFirstLibraryFoundOpenIsGivenToEveryLibrary)
{
    IN_A_FRESH_PROCESS({
        fab::publishCallerDescriptors();
        const int opened = scratchDescriptor();
        ASSERT_GE(opened, 0);
        const FixtureLibrary library = FixtureLibrary::freshCopy(halvane_test::buildPath("SINGLETON_FIXTURE_A"));
        const auto duplicate = library.entry<FixtureDuplicateCallerDescriptorFn>("fixtureDuplicateCallerDescriptor");
        ASSERT_NE(duplicate, nullptr);
        errno = 0;
        EXPECT_EQ(duplicate(opened), -1);
        EXPECT_EQ(errno, EBADF);

        const int given = duplicate(STDOUT_FILENO);
        EXPECT_GE(given, 0);
        ::close(given);
        const int saved = ::dup(STDOUT_FILENO);
        ASSERT_EQ(::dup2(opened, STDOUT_FILENO), STDOUT_FILENO);
        errno = 0;
        EXPECT_EQ(fab::duplicateCallerDescriptor(STDOUT_FILENO), -1);
        EXPECT_EQ(errno, EBADF);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(opened);
    });
}

}  // namespace
