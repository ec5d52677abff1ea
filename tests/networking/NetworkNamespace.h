#pragma once

// What the tests that reach real host network devices share: a network namespace of the
// calling thread (so that TAP and macvtap devices the test makes are its own and vanish
// with it), interface helpers, a raw-socket peer on an interface (a Python process with
// an AF_PACKET socket) that reports one frame it received and sends one frame, and a
// macvtap interface with its device node in a private /dev.
//
// The namespace belongs to the calling thread only; threads and processes it starts
// later inherit it. The thread leaves it again at the end of the case, so that the cases
// after it in the process keep the host's network.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/OwnLoopback.h"

namespace network_test {

// Enters a new network namespace; false, with the reason, where the host refuses it or
// does not let this process open the TUN/TAP driver.
inline bool enterNetworkNamespace(std::string& why)
{
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) {
        why = std::string("/dev/net/tun cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    ::close(tun);
    if (::unshare(CLONE_NEWNET) != 0) {
        why = std::string("the host refuses a network namespace (unshare: ") + std::strerror(errno) + ")";
        return false;
    }
    // Interfaces made from now on stay quiet: no IPv6 router solicitations on them.
    std::ofstream("/proc/sys/net/ipv6/conf/default/disable_ipv6") << "1\n";
    return true;
}

// The calling thread's namespace from construction on; the thread is back in the one it
// had once the object goes.
class OwnNetworkNamespace
{
public:
    OwnNetworkNamespace()
    {
        why = back_.unopened();
        if (why.empty() && enterNetworkNamespace(why)) {
            back_.left();
            entered = true;
        }
    }

    bool entered = false;
    std::string why;

private:
    halvane_test::NetworkNamespaceReturn back_;
};

// For the rest of the test's body; what the test builds after it is gone before it is.
#define HALVANE_ENTER_NETWORK_NAMESPACE()                 \
    const network_test::OwnNetworkNamespace ownNamespace; \
    if (!ownNamespace.entered)                            \
    GTEST_SKIP() << "needs a network namespace and TAP devices: " << ownNamespace.why

inline bool interfaceExists(const std::string& name)
{
    return ::if_nametoindex(name.c_str()) != 0;
}

using halvane_test::setInterfaceUp;

inline std::vector<uint8_t> hardwareAddress(const std::string& name)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    std::vector<uint8_t> mac;
    if (socket >= 0 && ::ioctl(socket, SIOCGIFHWADDR, &request) == 0)
        mac.assign(request.ifr_hwaddr.sa_data, request.ifr_hwaddr.sa_data + 6);
    if (socket >= 0)
        ::close(socket);
    return mac;
}

inline std::string hexOf(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// A frame of `length` bytes from 02:00:00:00:00:02 to `destination` with EtherType
// `etherType` and a payload that counts up from `seed`.
inline std::vector<uint8_t> testFrame(const std::vector<uint8_t>& destination, uint16_t etherType, size_t length,
                                      uint8_t seed)
{
    std::vector<uint8_t> frame(length);
    for (size_t i = 0; i < length; ++i)
        frame[i] = uint8_t(seed + i);
    std::copy(destination.begin(), destination.end(), frame.begin());
    const uint8_t source[6] = {0x02, 0, 0, 0, 0, 0x02};
    std::copy(source, source + 6, frame.begin() + 6);
    frame[12] = uint8_t(etherType >> 8);
    frame[13] = uint8_t(etherType);
    return frame;
}

// The Python peer: binds a raw socket to the interface, prints "ready", then (unless the
// awaited EtherType is 0) the hex of the first frame of that EtherType that arrives on
// the interface within 10 s, then sends the given frame (if any) and prints "sent". Anything else ends it with an
// error and no further line.
class RawSocketPeer
{
public:
    RawSocketPeer(const std::string& interfaceName, uint16_t awaitedType, const std::vector<uint8_t>& toSend)
    {
        char path[] = "/tmp/halvane-raw-peer-XXXXXX";
        const int file = ::mkstemp(path);
        if (file < 0)
            return;
        scriptPath = path;
        const std::string script =
            "import socket, sys\n"
            "name, awaited, reply = sys.argv[1], int(sys.argv[2], 16), bytes.fromhex(sys.argv[3])\n"
            "s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))\n"
            "s.bind((name, 0))\n"
            "s.settimeout(10)\n"
            "print('ready', flush=True)\n"
            "while awaited:\n"
            "    data, address = s.recvfrom(70000)\n"
            "    if address[2] != socket.PACKET_OUTGOING and data[12:14] == awaited.to_bytes(2, 'big'):\n"
            "        print(data.hex(), flush=True)\n"
            "        break\n"
            "if reply:\n"
            "    s.send(reply)\n"
            "print('sent', flush=True)\n";
        const bool written = ::write(file, script.data(), script.size()) == ssize_t(script.size());
        ::close(file);
        if (!written)
            return;
        char type[8];
        std::snprintf(type, sizeof type, "%04x", awaitedType);
        const std::string command =
            "python3 " + scriptPath + " " + interfaceName + " " + type + " '" + hexOf(toSend) + "'";
        output = ::popen(command.c_str(), "r");
    }
    ~RawSocketPeer()
    {
        if (output)
            ::pclose(output);
        if (!scriptPath.empty())
            ::unlink(scriptPath.c_str());
    }
    RawSocketPeer(const RawSocketPeer&) = delete;
    RawSocketPeer& operator=(const RawSocketPeer&) = delete;

    // The next line the peer printed, without its line end; empty once it has ended.
    std::string nextLine()
    {
        if (!output)
            return std::string();
        std::string line;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, output)) {
            line += buffer;
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
                return line;
            }
        }
        return line;
    }

private:
    std::string scriptPath;
    FILE* output = nullptr;
};

// A macvtap interface over a link of the namespace, with its character device made where
// the back end looks for it. Needs the ip tool and a mount namespace for a private /dev,
// which the calling thread leaves again, with its working folder, once the object goes.
class MacVTapInterface
{
public:
    explicit MacVTapInterface(const std::string& name)
    {
        if (std::system("command -v ip >/dev/null 2>&1") != 0) {
            why = "the ip tool is not installed";
            return;
        }
        if (std::system("ip link add mvtlower type dummy 2>/dev/null") != 0 &&
            std::system("ip link add mvtlower type veth peer name mvtpeer 2>/dev/null") != 0) {
            why = "the kernel offers neither dummy nor veth links";
            return;
        }
        if (std::system(("ip link add link mvtlower name " + name + " type macvtap 2>/dev/null").c_str()) != 0) {
            why = "the kernel offers no macvtap";
            return;
        }
        const unsigned index = ::if_nametoindex(name.c_str());
        originalMounts_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        workingFolder_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (originalMounts_ < 0 || workingFolder_ < 0) {
            why = std::string("the thread's mount namespace cannot be kept: ") + std::strerror(errno);
            return;
        }
        unshared_ = ::unshare(CLONE_NEWNS) == 0;
        if (!unshared_ || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0 ||
            ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
            why = std::string("no private /sys and /dev: ") + std::strerror(errno);
            return;
        }
        if (!remakeDeviceNodes()) {
            why = std::string("cannot remake the device nodes in a private /dev: ") + std::strerror(errno);
            return;
        }
        std::ifstream numbers("/sys/class/net/" + name + "/macvtap/tap" + std::to_string(index) + "/dev");
        unsigned major = 0, minor = 0;
        char colon = 0;
        if (!(numbers >> major >> colon >> minor)) {
            why = "the macvtap device has no device number";
            return;
        }
        const std::string node = "/dev/tap" + std::to_string(index);
        if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(major, minor)) != 0) {
            why = std::string("cannot make ") + node + ": " + std::strerror(errno);
            return;
        }
        ready = true;
    }
    ~MacVTapInterface()
    {
        // Back in its mount namespace, the thread starts at that namespace's root.
        if (unshared_ && (::setns(originalMounts_, CLONE_NEWNS) != 0 || ::fchdir(workingFolder_) != 0))
            ADD_FAILURE() << "the thread could not return to its mounts and folder: " << std::strerror(errno);
        for (int descriptor : {originalMounts_, workingFolder_})
            if (descriptor >= 0)
                ::close(descriptor);
    }
    MacVTapInterface(const MacVTapInterface&) = delete;
    MacVTapInterface& operator=(const MacVTapInterface&) = delete;

    bool ready = false;
    std::string why;

private:
    int originalMounts_ = -1;
    int workingFolder_ = -1;
    bool unshared_ = false;

    // The nodes and the shared-memory folder that the tests, the process's singleton
    // registry and the tools they start use, in the fresh /dev.
    static bool remakeDeviceNodes()
    {
        struct Node
        {
            const char* path;
            unsigned major, minor;
        } const nodes[] = {{"/dev/null", 1, 3},   {"/dev/zero", 1, 5},    {"/dev/random", 1, 8},
                           {"/dev/urandom", 1, 9}, {"/dev/net/tun", 10, 200}};
        if (::mkdir("/dev/net", 0755) != 0 || ::mkdir("/dev/shm", 01777) != 0 || ::chmod("/dev/shm", 01777) != 0)
            return false;
        for (const Node& node : nodes)
            if (::mknod(node.path, S_IFCHR | 0666, makedev(node.major, node.minor)) != 0)
                return false;
        return true;
    }
};

}  // namespace network_test
