#pragma once

// The entries of a folder made, opened or changed, as inotify tells them: a sign that a
// process reached a step, waited for without sleeping.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

// The names of the entries of a folder that inotify events of `mask` report, in order.
class FolderWatch
{
public:
    FolderWatch(const std::string& folder, uint32_t mask) : fd_(::inotify_init1(IN_CLOEXEC))
    {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), mask), 0) << folder;
    }
    ~FolderWatch() { ::close(fd_); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The next event's name (empty for the folder itself) into `name`, waiting for it up
    // to `timeoutMs`; false when none came.
    bool next(std::string& name, int timeoutMs = 4 * 60 * 1000)
    {
        if (names_.empty()) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, timeoutMs) != 1)
                return false;
            alignas(inotify_event) char events[4096];
            const ssize_t got = ::read(fd_, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                names_.push_back(event->len ? event->name : "");
            }
        }
        if (names_.empty())
            return false;
        name = names_.front();
        names_.erase(names_.begin());
        return true;
    }
    // Waits for an event whose name `wanted` accepts; false when none came.
    template <class Wanted>
    bool waitFor(Wanted wanted)
    {
        for (std::string name; next(name);)
            if (wanted(name))
                return true;
        return false;
    }

private:
    int fd_;
    std::vector<std::string> names_;
};
