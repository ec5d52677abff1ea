#include "Quenta/Transport/QuentaWebSockets.h"

namespace quenta {
namespace impl {
namespace WebSockets {

namespace {

void appendBigEndian(std::string& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char(uint8_t(value >> (8 * i)));
}

uint64_t readBigEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

namespace {

std::string headOf(uint8_t first, uint8_t mask, uint64_t length)
{
    std::string out(1, char(first));
    if (length < 126) {
        out += char(mask | length);
    } else if (length < 65536) {
        out += char(mask | 126);
        appendBigEndian(out, length, 2);
    } else {
        out += char(mask | 127);
        appendBigEndian(out, length, 8);
    }
    return out;
}

}  // namespace

std::string Frame::encodeHead(Opcode opcode, uint64_t length)
{
    return headOf(uint8_t(0x80 | (opcode & 0xF)), 0, length);
}

std::string Frame::encode() const
{
    std::string out =
        headOf(uint8_t((fin ? 0x80 : 0) | (rsv1 ? 0x40 : 0) | (rsv2 ? 0x20 : 0) | (rsv3 ? 0x10 : 0) | (opcode & 0xF)),
               masked ? 0x80 : 0, payload.size());
    if (!masked)
        return out + payload;
    out.append(reinterpret_cast<const char*>(maskingKey), 4);
    for (size_t i = 0; i < payload.size(); ++i)
        out += char(payload[i] ^ maskingKey[i % 4]);
    return out;
}

std::unique_ptr<Frame> Frame::decodeFrame(const char* data, size_t size, size_t& consumed)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    if (size < 2)
        return nullptr;
    consumed = 2;
    uint64_t length = bytes[1] & 0x7F;
    if (length == 126 || length == 127) {
        const int count = length == 126 ? 2 : 8;
        consumed += count;
        if (size < consumed)
            return nullptr;
        length = readBigEndian(bytes + 2, count);
    }
    const bool masked = bytes[1] & 0x80;
    const size_t keyAt = consumed;
    if (masked)
        consumed += 4;
    // Compared without adding, so that a huge length cannot wrap.
    if (size < consumed || length > size - consumed)
        return nullptr;
    auto frame = std::make_unique<Frame>();
    frame->fin = bytes[0] & 0x80;
    frame->rsv1 = bytes[0] & 0x40;
    frame->rsv2 = bytes[0] & 0x20;
    frame->rsv3 = bytes[0] & 0x10;
    frame->opcode = Opcode(bytes[0] & 0xF);
    frame->masked = masked;
    frame->payload.assign(data + consumed, size_t(length));
    if (masked) {
        for (int i = 0; i < 4; ++i)
            frame->maskingKey[i] = bytes[keyAt + i];
        for (size_t i = 0; i < frame->payload.size(); ++i)
            frame->payload[i] = char(frame->payload[i] ^ frame->maskingKey[i % 4]);
    }
    consumed += size_t(length);
    return frame;
}

std::unique_ptr<Frame> Frame::decodeFrameToFinal(const char* data, size_t size, size_t& consumed)
{
    // A loop, so that very many fragments neither deepen the stack nor copy the rest.
    std::unique_ptr<Frame> first;
    std::unique_ptr<Frame>* tail = &first;
    size_t total = 0;
    for (;;) {
        size_t one = 0;
        std::unique_ptr<Frame> frame = decodeFrame(data + total, size - total, one);
        if (!frame)
            return nullptr;
        total += one;
        // Control frames may come between the fragments of a message: they end only a
        // chain that they begin.
        const bool final = frame->fin && (!first || frame->opcode < Frame::Close);
        *tail = std::move(frame);
        if (final) {
            consumed = total;
            return first;
        }
        tail = &(*tail)->next;
    }
}

}  // namespace WebSockets

const char base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const std::string& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (left > 1)
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (left > 2)
            group |= uint8_t(bytes[i + 2]);
        out += base64Chars[(group >> 18) & 63];
        out += base64Chars[(group >> 12) & 63];
        out += left > 1 ? base64Chars[(group >> 6) & 63] : '=';
        out += left > 2 ? base64Chars[group & 63] : '=';
    }
    return out;
}

}  // namespace impl
}  // namespace quenta
