#pragma once

// A loopback TCP port the kernel picked as free a moment ago, for a server that cannot be
// asked for port 0 itself. The kernel spreads such ports over its ephemeral range, so two
// runs on one machine do not meet on them, as they do on the first free port of a fixed
// range, which one run takes as soon as another leaves it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace halvane_test {

// 0 when the kernel gave none.
inline uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// Ports for a server that scans a range: from one the kernel picked, so that a port another
// process takes meanwhile moves the server to the next. A pick near the top of the port
// space moves the range down so that it ends at 65535, the last port there is.
struct PortRange
{
    unsigned first, last;
};

inline PortRange freshPortRange()
{
    constexpr unsigned span = 15, lastPort = 65535;
    const unsigned first = std::min(unsigned(freeLoopbackPort()), lastPort - span);
    return {first, first + span};
}

}  // namespace halvane_test
