#include "Framework/Base/Files/ReopenedDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <string>

namespace fab {

namespace {

// The multiplexer every pty master is opened through, /dev/ptmx: char device 5:2.
bool isPtyMaster(int fd)
{
    struct stat file{};
    return ::fstat(fd, &file) == 0 && S_ISCHR(file.st_mode) && major(file.st_rdev) == 5 && minor(file.st_rdev) == 2;
}

}  // namespace

int reopenDescriptor(int fd, int flags)
{
    if (isPtyMaster(fd)) {
        errno = ENXIO;
        return -1;
    }
    return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), flags);
}

}  // namespace fab
