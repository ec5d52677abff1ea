#include "Framework/Base/Files/OpenFileLock.h"

#include <fcntl.h>

#include <cerrno>

namespace fab {

int lockOpenFile(int fd, short type, off_t start, off_t length, bool wait)
{
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) != 0)
        if (errno != EINTR)
            // Some systems tell a lock held elsewhere as EACCES.
            return errno == EACCES ? EAGAIN : errno;
    return 0;
}

}  // namespace fab
