#include "Framework/Base/Files/WrittenFileHold.h"

#include <fcntl.h>

#include <cerrno>

#include "Framework/Base/Files/OpenFileLock.h"

namespace fab {

bool holdWrittenFile(int descriptor)
{
    const int refused = lockOpenFile(descriptor, F_WRLCK, 0, 0);
    errno = refused;
    return refused == 0;
}

long holderOfWrittenFile(const struct stat& file)
{
    return lockingProcess(file, F_WRLCK, 0, 0);
}

}  // namespace fab
