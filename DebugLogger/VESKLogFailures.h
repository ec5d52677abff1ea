#pragma once

// The call log's files that could not be written whole, told in one line for them all: a
// platform logs some 560 targets, and a limit (ulimit -f) or a full disk stops each of them
// alike. Each writer that fails adds itself; the line is said once every log has ended.

#include <cstddef>
#include <mutex>
#include <string>

namespace VESK2Logger {

class VESKLogFailures
{
public:
    // A file that could not be written whole for `cause`; the first cause is the one told.
    void Add(const std::string& cause);
    // Empty when none failed; otherwise how many of the `files` failed, what became of them
    // and why.
    std::string Text(std::size_t files) const;

private:
    mutable std::mutex mutex_;
    std::size_t failed_ = 0;
    std::string cause_;
};

}  // namespace VESK2Logger
