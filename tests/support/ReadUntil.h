#pragma once

// What a process writes into a pipe, FIFO or terminal master the test reads, read until the
// test has what it waits for, within a bound that only catches a run that never gives it.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace halvane_test {

// Reads what `fd` gives into `got` until `enough` accepts it or its writers close it (a
// terminal's master then reads EIO), up to `until`; false when `until` came first.
inline bool readInto(int fd, std::string& got, std::chrono::steady_clock::time_point until,
                     const std::function<bool()>& enough)
{
    char buffer[65536];
    while (!enough()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd readable{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, int(left)) <= 0)
            return false;
        const ssize_t size = ::read(fd, buffer, sizeof buffer);
        if (size <= 0)
            return true;
        got.append(buffer, size_t(size));
    }
    return true;
}

// Reads what `fd` gives into `got` until it holds `text`, within `bound`; whether it came.
inline bool readUntilShown(int fd, std::string& got, const std::string& text,
                           std::chrono::steady_clock::duration bound)
{
    const auto shown = [&] { return got.find(text) != std::string::npos; };
    return readInto(fd, got, std::chrono::steady_clock::now() + bound, shown) && shown();
}

}  // namespace halvane_test
