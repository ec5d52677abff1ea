#include "Framework/Base/Host/OwnDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fab {

namespace {

constexpr int StandardDescriptors = 3;

}  // namespace

int aboveStandard(int descriptor)
{
    if (descriptor < 0 || descriptor >= StandardDescriptors)
        return descriptor;
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, StandardDescriptors);
    const int reason = errno;
    ::close(descriptor);
    errno = reason;
    return moved;
}

int pipeAboveStandard(int ends[2], int flags)
{
    if (::pipe2(ends, flags) != 0)
        return -1;
    ends[0] = aboveStandard(ends[0]);
    ends[1] = aboveStandard(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0)
        return 0;
    const int reason = errno;
    for (const int end : {ends[0], ends[1]})
        if (end >= 0)
            ::close(end);
    errno = reason;
    return -1;
}

}  // namespace fab
