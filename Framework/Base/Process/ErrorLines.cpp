/*
 * Sends error lines through a replaceable writer pointer, falling back to descriptor 2 while it is
 * null; the last writer routed wins.
 */
#include "Framework/Base/Process/ErrorLines.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Framework/Base/Host/FileIO.h"

namespace ProcessSingleton {

namespace {

std::atomic<ErrorLineWriter> routed{nullptr};

// Straight onto descriptor 2.
bool writeStandardError(const char* bytes, size_t size)
{
    return fab::writeAll(STDERR_FILENO, bytes, size);
}

} // namespace

void routeErrorLines(ErrorLineWriter writer)
{
    routed.store(writer, std::memory_order_release);
}

void sayErrorLine(std::string_view text)
{
    // The caller may still need errno from the failure it reports, and the write can change it.
    const int kept = errno;
    const ErrorLineWriter writer = routed.load(std::memory_order_acquire);
    static_cast<void>((writer ? writer : writeStandardError)(text.data(), text.size()));
    errno = kept;
}

} // namespace ProcessSingleton
