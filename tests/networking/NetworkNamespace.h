#pragma once

// What the tests that reach real host network devices share: a network namespace of the
// calling thread (so that TAP and macvtap devices the test makes are its own and vanish
// with it), interface helpers, and a raw-socket peer on an interface (a Python process
// with an AF_PACKET socket) that reports one frame it received and sends one frame.
//
// The namespace belongs to the calling thread only; threads and processes it starts
// later inherit it. Each test case runs in a process of its own under CTest.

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

namespace network_test {

// Enters a new network namespace; false, with the reason, where the host refuses.
inline bool enterNetworkNamespace(std::string& why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        why = std::string("the host refuses a network namespace (unshare: ") + std::strerror(errno) + ")";
        return false;
    }
    // Interfaces made from now on stay quiet: no IPv6 router solicitations on them.
    std::ofstream("/proc/sys/net/ipv6/conf/default/disable_ipv6") << "1\n";
    return true;
}

#define HALVANE_ENTER_NETWORK_NAMESPACE()                                      \
    do {                                                                       \
        std::string why;                                                       \
        if (!network_test::enterNetworkNamespace(why))                         \
            GTEST_SKIP() << "needs a network namespace of its own: " << why;   \
    } while (0)

inline bool interfaceExists(const std::string& name)
{
    return ::if_nametoindex(name.c_str()) != 0;
}

inline bool setInterfaceUp(const std::string& name)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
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

}  // namespace network_test
