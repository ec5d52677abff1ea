#include "Framework/Base/Process/ErrorLines.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace ProcessSingleton {

namespace {

std::atomic<ErrorLineWriter> routed{nullptr};

// Straight onto descriptor 2, again after a signal or a short write.
bool writeStandardError(const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

void routeErrorLines(ErrorLineWriter writer)
{
    routed.store(writer, std::memory_order_release);
}

void sayErrorLine(std::string_view text)
{
    const int kept = errno;
    const ErrorLineWriter writer = routed.load(std::memory_order_acquire);
    static_cast<void>((writer ? writer : writeStandardError)(text.data(), text.size()));
    errno = kept;
}

} // namespace ProcessSingleton
