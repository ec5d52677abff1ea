#pragma once

// A watch over work that may stall: once a whole bound passes in which the work's progress
// (a count that grows while it works) did not change, `givenUp` runs, on the watch's own
// thread, once. Work that goes on, however long it takes, is never given up.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace fab {

class ProgressBound
{
public:
    // Starts the watch's thread: std::system_error where none is to be had.
    ProgressBound(std::chrono::milliseconds bound, std::function<uint64_t()> progress, std::function<void()> givenUp);
    // Lets the work go and joins the watch: `givenUp` has run by then or never will.
    ~ProgressBound();
    ProgressBound(const ProgressBound&) = delete;
    ProgressBound& operator=(const ProgressBound&) = delete;

private:
    void watch();

    const std::chrono::milliseconds bound_;
    const std::function<uint64_t()> progress_;
    const std::function<void()> givenUp_;
    std::mutex mutex_;
    std::condition_variable over_;
    bool done_ = false;
    std::thread watch_;
};

}  // namespace fab
