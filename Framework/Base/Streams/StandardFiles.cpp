/*
 * Tells whether a file is the one standard output or standard error already writes, by comparing
 * device and inode, and swaps a fresh descriptor for a duplicate of that standard one.
 */
#include "Framework/Base/Streams/StandardFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fab {

bool standardFileWritten(int standard, struct stat& file)
{
    const int flags = ::fcntl(standard, F_GETFL);
    const int access = flags & O_ACCMODE;
    // A closed descriptor gives flags of -1, whose masked access bits mean nothing, so the sign
    // test must hold too.
    return flags >= 0 && !(flags & O_PATH) && (access == O_WRONLY || access == O_RDWR) &&
           ::fstat(standard, &file) == 0;
}

int standardDescriptorWriting(const struct stat& file)
{
    // Where both streams write one file, as after 2>&1, standard output is the answer.
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat written{};
        if (standardFileWritten(standard, written) && written.st_dev == file.st_dev && written.st_ino == file.st_ino)
            return standard;
    }
    return -1;
}

const char* standardStreamName(int standard)
{
    return standard == STDERR_FILENO ? "standard error" : "standard output";
}

bool throughStandardDescriptor(int& descriptor, const struct stat& file)
{
    const int standard = standardDescriptorWriting(file);
    if (standard < 0)
        return false;
    ::close(descriptor);
    // Starting at 3 keeps the copy off descriptors 0 to 2, even where one of them is closed.
    descriptor = ::fcntl(standard, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    return true;
}

}  // namespace fab
