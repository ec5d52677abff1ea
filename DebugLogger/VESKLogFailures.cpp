/*
 * Counts failures and keeps one cause under a mutex, so that many failing logs yield a single
 * message.
 */
#include "DebugLogger/VESKLogFailures.h"

namespace VESK2Logger {

void VESKLogFailures::Add(const std::string& cause)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The count is tested before it is raised, so only the first failure stores its cause.
    if (failed_++ == 0)
        cause_ = cause;
}

std::string VESKLogFailures::Text(std::size_t files) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ == 0)
        return {};
    return std::to_string(failed_) + " of the call log's " + std::to_string(files) +
           " files could not be written whole, each kept as it stood after its last whole call or removed where it "
           "had none: " +
           cause_;
}

}  // namespace VESK2Logger
