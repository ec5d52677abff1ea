/*
 * Turns errno values and planned file sizes into the words a user reads when a limit stops an open
 * or a write. errorText is the general entry and adds a cause to the system's own text; the two
 * cause functions also serve on their own. Limits are read afresh with getrlimit at each call, so
 * a line quotes the one now in force.
 */
#include "Framework/Base/Host/ResourceLimits.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace fab {

namespace {

// The file-size limit in bytes; 0 where there is none (or it cannot be read).
uint64_t fileSizeLimit()
{
    struct rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return limit.rlim_cur;
}

}  // namespace

bool descriptorsRanOut(int error)
{
    return error == EMFILE || error == ENFILE;
}

std::string descriptorLimitCause(int error)
{
    if (error == ENFILE)
        return "the system has as many files open as it allows (fs.file-max), and it runs once fewer are";
    struct rlimit limit{};
    // Where the limit cannot be read the number drops out and the sentence still reads.
    const std::string count = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::to_string(limit.rlim_cur) + " " : "";
    return "this process has all the " + count + "descriptors its limit allows open (ulimit -n), and a higher limit "
           "lets it run";
}

std::string fileSizeLimitCause(uint64_t size)
{
    const uint64_t limit = fileSizeLimit();
    // A limit equal to the size is enough: 4096 bytes under a limit of 4096 give an empty string.
    if (limit == 0 || limit >= size)
        return {};
    return "it needs " + std::to_string(size) + " bytes and this process's file-size limit (ulimit -f) is " +
           std::to_string(limit) + ", and a limit of " + std::to_string(size) + " bytes or none lets it be made";
}

std::string errorText(int error)
{
    const std::string text = std::strerror(error);
    if (descriptorsRanOut(error))
        return text + ": " + descriptorLimitCause(error);
    const uint64_t limit = fileSizeLimit();
    if (error == EFBIG && limit != 0)
        return text + ": this process's file-size limit (ulimit -f) is " + std::to_string(limit) +
               " bytes, and a higher limit or none lets it be written";
    return text;
}

}  // namespace fab
