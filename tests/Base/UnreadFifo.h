#pragma once

// Readers a test holds: what one holds now, drained, or what comes as it comes; a raw pty;
// and a FIFO in a scratch folder of its own whose reader holds it open and takes nothing,
// written through an output stream (fab::openOutputStream) that tells its notices into
// `told`. The folder goes with the object.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Framework/Base/Files/OutputStreams.h"

// What `reader` holds now, read without waiting.
inline std::string drain(int reader)
{
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) | O_NONBLOCK);
    std::string read;
    char part[4096];
    for (ssize_t got; (got = ::read(reader, part, sizeof part)) > 0;)
        read.append(part, size_t(got));
    return read;
}

// `size` bytes read from `reader` as they come (a terminal passes them on a moment later);
// fewer where none came for 10 s.
inline std::string readBytes(int reader, size_t size)
{
    std::string read;
    char part[4096];
    while (read.size() < size) {
        pollfd wanted{reader, POLLIN, 0};
        if (::poll(&wanted, 1, 10000) <= 0)
            break;
        const ssize_t got = ::read(reader, part, std::min(sizeof part, size - read.size()));
        if (got <= 0)
            break;
        read.append(part, size_t(got));
    }
    return read;
}

// A pty whose terminal passes bytes as they are (no line discipline's changes): true with
// both ends open.
inline bool openRawPty(int& master, int& slave)
{
    termios raw{};
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(slave, &raw) != 0)
        return false;
    ::cfmakeraw(&raw);
    return ::tcsetattr(slave, TCSANOW, &raw) == 0;
}

struct UnreadFifo
{
    UnreadFifo()
    {
        folder = ::testing::TempDir() + "unread-fifo-XXXXXX";
        if (!::mkdtemp(&folder[0]))
            return;
        path = folder + "/out.fifo";
        if (::mkfifo(path.c_str(), 0600) == 0)
            reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0)
            stream = fab::openOutputStream(path, "test", [this](const std::string& text) { told.push_back(text); })
                         .stream;
    }
    ~UnreadFifo()
    {
        if (stream)
            std::fclose(stream);
        if (reader >= 0)
            ::close(reader);
        std::filesystem::remove_all(folder);
    }
    UnreadFifo(const UnreadFifo&) = delete;
    UnreadFifo& operator=(const UnreadFifo&) = delete;

    // Closes the stream; fclose's result.
    int close()
    {
        const int closed = std::fclose(stream);
        stream = nullptr;
        return closed;
    }

    std::string folder;
    std::string path;
    int reader = -1;
    FILE* stream = nullptr;  // null when anything above failed
    std::vector<std::string> told;
};
