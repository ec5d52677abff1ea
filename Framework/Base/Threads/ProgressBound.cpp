/*
 * Runs a thread that samples the progress count once per bound and gives up when two samples
 * running are equal. The destructor ends it early through `done_`.
 */
#include "Framework/Base/Threads/ProgressBound.h"

#include <utility>

namespace fab {

ProgressBound::ProgressBound(std::chrono::milliseconds bound, std::function<uint64_t()> progress,
                             std::function<void()> givenUp)
    : bound_(bound), progress_(std::move(progress)), givenUp_(std::move(givenUp)), watch_([this] { watch(); })
{
}

ProgressBound::~ProgressBound()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that the watch cannot miss it between its check and its sleep.
        done_ = true;
    }
    over_.notify_all();
    watch_.join();
}

void ProgressBound::watch()
{
    uint64_t seen = progress_();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (over_.wait_for(lock, bound_, [this] { return done_; }))
            return;
        const uint64_t now = progress_();
        if (now == seen) {
            givenUp_();
            return;
        }
        seen = now;
    }
}

}  // namespace fab
