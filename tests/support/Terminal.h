#pragma once

// A pty a test holds, both ends close-on-exec: a run gets the slave through dup2 only.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>

#include <cerrno>
#include <cstring>

#include "support/Descriptor.h"

namespace halvane_test {

struct Terminal
{
    Terminal()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr), 0) << std::strerror(errno);
        for (int fd : ends)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        master.reset(ends[0]);
        slave.reset(ends[1]);
    }
    Descriptor master;
    Descriptor slave;
};

}  // namespace halvane_test
