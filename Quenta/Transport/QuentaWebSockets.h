#pragma once

// WebSocket frames (RFC 6455, section 5) as the debug server's WebSocket connections
// carry them, and the two services of the opening handshake's accept key: base64 and
// SHA-1, the latter taken at run time from the system's TLS library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quenta {
namespace impl {

namespace WebSockets {

class Frame
{
public:
    enum Opcode : uint32_t
    {
        Continuation = 0,
        Text = 1,
        Binary = 2,
        Close = 8,
        Ping = 9,
        Pong = 10,
        None = 15
    };

    Frame() = default;
    Frame(const std::string& payload, Opcode opcode) : opcode(opcode), payload(payload) {}
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // Frees the frames behind it one by one: a long chain would exhaust the stack.
    ~Frame()
    {
        std::unique_ptr<Frame> rest = std::move(next);
        while (rest)
            rest = std::move(rest->next);
    }

    std::string encode() const;
    // The head of an unmasked final frame with a payload of `length` bytes.
    static std::string encodeHead(Opcode opcode, uint64_t length);
    // The frame at the start of the data, or null while it is incomplete; `consumed` then
    // has no meaning. Never fails on content.
    static std::unique_ptr<Frame> decodeFrame(const char* data, size_t size, size_t& consumed);
    static std::unique_ptr<Frame> decodeFrame(const std::string& data, size_t& consumed)
    {
        return decodeFrame(data.data(), data.size(), consumed);
    }
    // The frames up to and including the first final one (a control frame ends only a chain
    // it begins), chained through `next`, or null while they are incomplete.
    static std::unique_ptr<Frame> decodeFrameToFinal(const char* data, size_t size, size_t& consumed);
    static std::unique_ptr<Frame> decodeFrameToFinal(const std::string& data, size_t& consumed)
    {
        return decodeFrameToFinal(data.data(), data.size(), consumed);
    }

    bool fin = true;
    bool rsv1 = false;
    bool rsv2 = false;
    bool rsv3 = false;
    Opcode opcode = None;
    bool masked = false;
    uint8_t maskingKey[4] = {0, 0, 0, 0};
    // Unmasked.
    std::string payload;
    std::unique_ptr<Frame> next;
};

}  // namespace WebSockets

extern const char base64Chars[];
std::string base64Encode(const std::string& bytes);

// Whether SHA-1 could be loaded; a failed load is tried again next time.
bool hasSHA1Function();
// The 20-byte digest, or empty without SHA-1.
std::string SHA1(const std::string& bytes);

}  // namespace impl
}  // namespace quenta
