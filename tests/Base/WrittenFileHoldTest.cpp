// A file a run writes, held against other processes: a second open file cannot take it
// while the first is open, the process that holds it is named, and the kernel gives it
// up when the holder ends, with nothing left to remove.

#include "Framework/Base/Files/WrittenFileHold.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(WrittenFileHold, AFileIsHeldByOneOpenFileAndItsHolderIsNamedUntilItEnds)
{
    std::string pattern = ::testing::TempDir() + "written-hold-XXXXXX";
    ASSERT_TRUE(::mkdtemp(&pattern[0]));
    const std::string image = pattern + "/image.bin";
    const int first = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int second = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    struct stat file{};
    ASSERT_EQ(::fstat(first, &file), 0);
    EXPECT_TRUE(fab::holdWrittenFile(first));
    errno = 0;
    EXPECT_FALSE(fab::holdWrittenFile(second));
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(fab::holderOfWrittenFile(file), 0) << "this process is no other run";
    ::close(first);

    // Another process takes the file and says so on a pipe; it holds it until it is killed.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int own = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        const char held = own >= 0 && fab::holdWrittenFile(own) ? 'y' : 'n';
        if (::write(told[1], &held, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(told[1]);
    char held = 0;
    ASSERT_EQ(::read(told[0], &held, 1), 1);
    ::close(told[0]);
    EXPECT_EQ(held, 'y');
    EXPECT_FALSE(fab::holdWrittenFile(second));
    EXPECT_EQ(fab::holderOfWrittenFile(file), long(holder));
    ::kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(fab::holdWrittenFile(second)) << "the holder's end gave the file up";
    EXPECT_EQ(fab::holderOfWrittenFile(file), 0);
    ::close(second);
    std::filesystem::remove_all(pattern);
}

}  // namespace
