// Frame receipt of the remote debug transport: the bytes arrive in pieces whose size the
// first input byte picks, through a real socket. The frames received must be those of a
// reference reading of the bytes, up to the first one over the limit or cut short.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DebugServer/TCPIPConnection.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

constexpr std::size_t kInputLimit = 64 * 1024;  // within a socket's buffer

std::vector<std::string> referenceFrames(const std::string& bytes)
{
    std::vector<std::string> frames;
    std::size_t pos = 0;
    while (bytes.size() - pos >= 4) {
        uint32_t length;
        std::memcpy(&length, bytes.data() + pos, sizeof length);
        if (length > vadedi::kMaxFrameLength || bytes.size() - pos - 4 < length)
            break;
        frames.push_back(bytes.substr(pos + 4, length));
        pos += 4 + length;
    }
    return frames;
}

// Takes every frame complete so far; false once the connection failed.
bool collect(vadedi::TCPIPConnection& connection, std::vector<std::string>& frames)
{
    for (;;) {
        vadedi::DataBlock block;
        switch (connection.receiveAvailable(block)) {
        case vadedi::TCPIPConnection::Receipt::Complete:
            frames.emplace_back(block.data(), block.size());
            break;
        case vadedi::TCPIPConnection::Receipt::Pending:
            return true;
        case vadedi::TCPIPConnection::Receipt::Failed:
            return false;
        }
    }
}

}  // namespace

void checkVeskFrames(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, std::min(size - 1, kInputLimit));
    int ends[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "no socket pair");
    vadedi::TCPIPConnection connection(ends[0], "fuzz", 1, 1);
    std::vector<std::string> frames;
    bool open = true;
    for (std::size_t pos = 0; pos < bytes.size() && open; pos += piece) {
        const std::size_t count = std::min(piece, bytes.size() - pos);
        require(write(ends[1], bytes.data() + pos, count) == static_cast<ssize_t>(count), "short write");
        open = collect(connection, frames);
    }
    close(ends[1]);
    if (open)
        require(!collect(connection, frames), "the closed peer went unnoticed");
    require(frames == referenceFrames(bytes), "the frames differ from the reference reading");
}

}  // namespace halvane_fuzz
