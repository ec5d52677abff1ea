#include "Framework/Base/Streams/ReopenedDescriptor.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Framework/Base/Streams/CallerDescriptors.h"

namespace fab {

namespace {

// The multiplexer every pty master is opened through, /dev/ptmx: char device 5:2.
bool isPtyMaster(const struct stat& file)
{
    return S_ISCHR(file.st_mode) && major(file.st_rdev) == 5 && minor(file.st_rdev) == 2;
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino && one.st_rdev == other.st_rdev;
}

// The terminal `fd` has open, opened by its device's name (/dev/pts/3, /dev/ttyS0), which
// needs no /proc of this process: a sandbox's or a container's /proc may not show its
// descriptors. Only where the name still names that very terminal.
int reopenTerminal(int fd, const struct stat& file, int flags)
{
    char name[PATH_MAX];
    if (::ttyname_r(fd, name, sizeof name) != 0)
        return -1;
    const int reopened = aboveStandard(::open(name, flags));
    struct stat opened{};
    if (reopened < 0 || (::fstat(reopened, &opened) == 0 && sameFile(opened, file)))
        return reopened;
    ::close(reopened);
    errno = ENXIO;
    return -1;
}

}  // namespace

int reopenDescriptor(int fd, int flags)
{
    struct stat file{};
    if (::fstat(fd, &file) != 0)
        return -1;
    if (isPtyMaster(file)) {
        errno = ENXIO;
        return -1;
    }
    const int reopened = aboveStandard(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), flags));
    if (reopened >= 0 || !::isatty(fd))
        return reopened;
    return reopenTerminal(fd, file, flags);
}

}  // namespace fab
