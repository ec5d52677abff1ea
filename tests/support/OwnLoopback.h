#pragma once

// A network namespace of the calling thread's own, with nothing in it but its loopback, up:
// a server that the thread runs, or a process it starts from then on, listens where no
// other process on the machine holds a port or reaches it, a default range of ports
// included. Processes and threads the thread starts later share it; the thread is back in
// its namespace once the object goes. Making one takes the privilege to (root, or
// CAP_SYS_ADMIN); where the host refuses, the case is skipped, saying why.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace halvane_test {

inline bool setInterfaceUp(const std::string& name)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    bool done = ::ioctl(socket, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    done = done && ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
    ::close(socket);
    return done;
}

// The calling thread's network namespace as it was when this was made: once the thread has
// left it (left()), it goes back as this goes.
class NetworkNamespaceReturn
{
public:
    NetworkNamespaceReturn() : original_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {}
    ~NetworkNamespaceReturn()
    {
        if (left_ && ::setns(original_, CLONE_NEWNET) != 0)
            ADD_FAILURE() << "the thread could not return to its network namespace: " << std::strerror(errno);
        if (original_ >= 0)
            ::close(original_);
    }
    NetworkNamespaceReturn(const NetworkNamespaceReturn&) = delete;
    NetworkNamespaceReturn& operator=(const NetworkNamespaceReturn&) = delete;

    // Empty where the namespace could be opened, which a return needs; else why not.
    std::string unopened() const
    {
        return original_ >= 0 ? std::string()
                              : std::string("the thread's network namespace cannot be opened (") +
                                    std::strerror(openError_) + ")";
    }
    void left() { left_ = true; }

private:
    int original_;
    int openError_ = errno;
    bool left_ = false;
};

class OwnLoopbackNetwork
{
public:
    OwnLoopbackNetwork()
    {
        why = back_.unopened();
        if (!why.empty())
            return;
        if (::unshare(CLONE_NEWNET) != 0) {
            why = std::string("the host refuses a network namespace (unshare: ") + std::strerror(errno) + ")";
            return;
        }
        back_.left();
        if (!setInterfaceUp("lo"))
            why = std::string("its loopback cannot be brought up (") + std::strerror(errno) + ")";
    }

    bool ready() const { return why.empty(); }
    std::string why;

private:
    NetworkNamespaceReturn back_;
};

}  // namespace halvane_test

// For the rest of the test's body; what the test builds after it is gone before it is.
#define HALVANE_OWN_LOOPBACK_NETWORK()                  \
    const halvane_test::OwnLoopbackNetwork ownNetwork; \
    if (!ownNetwork.ready())                           \
    GTEST_SKIP() << "needs a network namespace of its own: " << ownNetwork.why
