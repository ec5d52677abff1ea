#pragma once

// A remote tool of the debug server over loopback TCP for the benchmarks: a blocking
// client, the round trip of a bare echo to compare with, and a registered tool that
// speaks one of the two framed formats.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"

namespace quenta_bench {

using quenta::r0main::QuentaU64JsonWriter;
using quenta::r0main::convertJsonToU64Json;
using quenta::r0main::convertU64JsonToJson;
using quenta::r0main::NoSpacingFormat;

// A blocking loopback client.
class LoopbackClient
{
public:
    explicit LoopbackClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    explicit LoopbackClient(int fd) : fd_(fd), ok_(true) {}
    ~LoopbackClient() { ::close(fd_); }
    bool ok() const { return ok_; }
    void send(const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size() && ok_;) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            ok_ = n > 0;
            sent += size_t(std::max<ssize_t>(n, 0));
        }
    }
    // Exactly `count` bytes; `first` runs once the first of them is there.
    template <typename First>
    const std::string& receive(size_t count, First first)
    {
        buffer_.resize(count);
        for (size_t got = 0; got < count && ok_;) {
            const ssize_t n = ::recv(fd_, &buffer_[got], count - got, 0);
            ok_ = n > 0;
            if (got == 0 && n > 0)
                first();
            got += size_t(std::max<ssize_t>(n, 0));
        }
        return buffer_;
    }
    const std::string& receive(size_t count)
    {
        return receive(count, [] {});
    }
    // `count` bytes read and dropped, a piece at a time.
    void discard(size_t count)
    {
        std::string piece(size_t(1) << 20, '\0');
        for (size_t got = 0; got < count && ok_;) {
            const ssize_t n = ::recv(fd_, &piece[0], std::min(piece.size(), count - got), 0);
            ok_ = n > 0;
            got += size_t(std::max<ssize_t>(n, 0));
        }
    }
    // Up to and including `end`.
    std::string receiveThrough(char end)
    {
        std::string text;
        while (ok_ && (text.empty() || text.back() != end))
            text += receive(1);
        return text;
    }

private:
    int fd_;
    bool ok_;
    std::string buffer_;
};

// Seconds per round trip of `bytes` through a bare echo over loopback.
// A socket listening for one client on a free loopback port; `port` is set to that port.
inline int loopbackListener(uint16_t& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

inline double bareEchoSeconds(size_t bytes, int rounds)
{
    uint16_t port = 0;
    const int listener = loopbackListener(port);
    std::thread echo([&] {
        LoopbackClient peer(::accept(listener, nullptr, nullptr));
        for (int i = 0; i < rounds; ++i)
            peer.send(peer.receive(bytes));
    });
    LoopbackClient client(port);
    const std::string message(bytes, 'x');
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        client.send(message);
        client.receive(bytes);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    echo.join();
    ::close(listener);
    return seconds / rounds;
}

// A remote tool on the TCP server, registered, in one of the two framed formats.
class RemoteTool
{
public:
    RemoteTool(uint16_t port, bool words) : client_(port), words_(words)
    {
        client_.send(std::string("CONNECT / QuentaRpc/1.0\r\nSupported-Formats: ") +
                     (words ? "QuentaU64Json" : "QuentaJson") + "\r\n\r\n");
        while (client_.ok() && client_.receiveThrough('\n') != "\r\n") {
        }
        const std::string answer = call(R"({"jsonrpc":"2.0","method":"instanceRegistry_registerInstance",)"
                                        R"("params":{"instName":"bench.tool","uniquify":true},"id":0})");
        const size_t at = answer.find("\"instId\":");
        instId_ = at == std::string::npos ? 0 : std::stoull(answer.substr(at + 9));
    }
    uint64_t getInstId() const { return instId_; }
    bool ok() const { return client_.ok(); }
    // The request in the connection's framing, sent; the answer as JSON text.
    std::string call(const std::string& json)
    {
        sendFramed(frame(json));
        if (!words_)
            return receiveJson();
        const std::string& bytes = receiveWords();
        std::ostringstream text;
        convertU64JsonToJson(NoSpacingFormat, reinterpret_cast<const uint64_t*>(bytes.data()), bytes.size() / 8, text);
        return text.str();
    }
    void sendFramed(const std::string& framed) { client_.send(framed); }
    // The answer's size in bytes, not decoded.
    size_t receiveAnswer() { return words_ ? receiveWords().size() : receiveJson().size(); }
    // The size of an answer in the text format, read and dropped without holding it;
    // `first` runs once its first byte is there.
    template <typename First>
    size_t dropJsonAnswer(First first)
    {
        client_.receive(11, first);
        const size_t size = std::stoull(client_.receiveThrough(':'));
        client_.discard(size + 1);
        return size;
    }
    std::string frame(const std::string& json) const
    {
        if (!words_)
            return "QuentaJson:" + std::to_string(json.size()) + ":" + json + "\n";
        QuentaU64JsonWriter encoded;
        convertJsonToU64Json(json, encoded);
        const uint32_t size = uint32_t(encoded.size() * 8);
        return "QuentaU64Json:" + std::string(reinterpret_cast<const char*>(&size), 4) +
               std::string(reinterpret_cast<const char*>(encoded.getStart()), size) + "\n";
    }

private:
    // The words of one answer, without the trailing line feed.
    const std::string& receiveWords()
    {
        uint32_t size = 0;
        std::memcpy(&size, client_.receive(18).data() + 14, 4);
        const std::string& bytes = client_.receive(size + 1);
        words_buffer_.assign(bytes, 0, size);
        return words_buffer_;
    }
    std::string receiveJson()
    {
        client_.receive(11);
        const std::string digits = client_.receiveThrough(':');
        return client_.receive(std::stoull(digits) + 1).substr(0, std::stoull(digits));
    }

    LoopbackClient client_;
    bool words_;
    uint64_t instId_ = 0;
    std::string words_buffer_;
};

}  // namespace quenta_bench
