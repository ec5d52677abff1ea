#pragma once

// Real host TCP sockets for the user-mode stack's tests and benchmarks: a listener on the
// host's loopback at a port the kernel chose, and a connecting client.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace userstack_test {

// A socket listening on 127.0.0.1 at a free port, which is stored in `port`.
inline int listenOnLoopback(unsigned& port, int backlog = 5)
{
    int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    bind(descriptor, reinterpret_cast<sockaddr*>(&local), size);
    listen(descriptor, backlog);
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &size);
    port = ntohs(local.sin_port);
    return descriptor;
}

// A socket connected to `address` (host order) and `port`, or -1 if the connect failed.
inline int connectTo(uint32_t address, unsigned port)
{
    int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(uint16_t(port));
    target.sin_addr.s_addr = htonl(address);
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

inline int connectToLoopback(unsigned port)
{
    return connectTo(INADDR_LOOPBACK, port);
}

// A listening socket on 127.0.0.1 and a free port, or a closed one after close().
struct LoopbackListener
{
    LoopbackListener() : descriptor(listenOnLoopback(port)) {}
    ~LoopbackListener() { close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    void close()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }
    unsigned port = 0;
    int descriptor;
};

}  // namespace userstack_test
