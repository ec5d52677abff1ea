#pragma once

// Real clients of the debug server's TCP port: a blocking loopback socket for exact
// bytes, and Python scripts run as child processes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/FreePort.h"

namespace quenta_test {

// The settings of a TCP server on ports the kernel picked, not the default range, whose
// first free port another run on this machine may have just left to a client of its own.
inline std::string serverOnFreshPorts()
{
    const halvane_test::PortRange ports = halvane_test::freshPortRange();
    return "tcpserver,port=" + std::to_string(ports.first) + ",endport=" + std::to_string(ports.last);
}

class RawClient
{
public:
    explicit RawClient(uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool isConnected() const { return connected_; }
    void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void close()
    {
        if (fd_ != -1)
            ::close(fd_);
        fd_ = -1;
    }
    // Everything received until `enough` holds for it, the peer closed or 5 s passed.
    std::string readUntil(const std::function<bool(const std::string&)>& enough)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!enough(received_) && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closedByPeer_ = true;
                break;
            }
            received_.append(chunk, size_t(n));
        }
        return received_;
    }
    std::string readUntilContains(const std::string& text)
    {
        return readUntil([&](const std::string& data) { return data.find(text) != std::string::npos; });
    }
    // Waits for the peer to close.
    bool waitForClose()
    {
        readUntil([](const std::string&) { return false; });
        return closedByPeer_;
    }
    void forget() { received_.clear(); }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
    std::string received_;
};

// A child process whose standard output is read line by line.
class ChildProcess
{
public:
    explicit ChildProcess(const std::string& command) : pipe_(popen(command.c_str(), "r")) {}
    ~ChildProcess() { finish(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line without its line feed; empty at the end.
    std::string line()
    {
        char buffer[65536];
        if (!pipe_ || !fgets(buffer, sizeof buffer, pipe_))
            return "";
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    int finish()
    {
        if (!pipe_)
            return status_;
        status_ = pclose(pipe_);
        pipe_ = nullptr;
        return status_;
    }

private:
    FILE* pipe_;
    int status_ = -1;
};

// A Python script in the test's temporary folder, run with the arguments by the
// system's Python, which has the WebSocket client package.
inline std::string pythonCommand(const std::string& name, const std::string& script, const std::string& arguments)
{
    const std::string path = ::testing::TempDir() + "/" + name + ".py";
    std::ofstream(path) << script;
    return "timeout 20 /usr/bin/python3 " + path + " " + arguments + " 2>&1";
}

// Python framing of QuentaJson messages on the socket `s`, with `rest` the bytes received
// and not yet taken; receive ends the script when the peer closes.
const std::string JsonFraming = R"(
rest = b""
def send(message, garbage=b""):
    text = json.dumps(message).encode()
    s.sendall(garbage + b"QuentaJson:%d:" % len(text) + text + b"\n")
def receive():
    global rest
    while True:
        if rest.startswith(b"QuentaJson:"):
            length, colon, after = rest[11:].partition(b":")
            if colon and len(after) > int(length):
                rest = after[int(length) + 1:]
                return json.loads(after[:int(length)])
        chunk = s.recv(65536)
        if not chunk:
            sys.exit("closed")
        rest += chunk
)";

// A QuentaJson client over the debug server's own handshake.
const std::string JsonClient = R"(
import json, socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
)" + JsonFraming + R"(
def handshake(formats):
    global rest
    s.sendall(b"CONNECT / QuentaRpc/1.0\r\nSupported-Formats: " + formats + b"\r\n\r\n")
    while b"\r\n\r\n" not in rest:
        rest += s.recv(4096)
    head, _, rest = rest.partition(b"\r\n\r\n")
    print(repr(head + b"\r\n\r\n"), flush=True)
def register(name):
    send({"jsonrpc": "2.0", "method": "instanceRegistry_registerInstance", "params": {"instName": name}, "id": 0})
    answer = receive()
    print(json.dumps(answer), flush=True)
    return answer["result"]["instId"]
# Calls as the instance `me` (set it from register()); what the server sends meanwhile is
# kept in `events`, each request among it answered.
me = None
number = 0
events = []
def take(message):
    events.append(message)
    if "id" in message:
        send({"jsonrpc": "2.0", "result": None, "id": message["id"]})
def call(method, **params):
    global number
    number += 1
    send({"jsonrpc": "2.0", "method": method, "params": params, "id": (me << 32) | number})
    while True:
        message = receive()
        if "method" in message:
            take(message)
        elif message.get("id") == (me << 32) | number:
            return message
)";

// Polls `condition` for up to 5 s.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quenta_test
