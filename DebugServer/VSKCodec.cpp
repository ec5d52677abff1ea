#include "DebugServer/VSKCodec.h"

#include "DebugServer/VSKRecordLayout.h"

#include <algorithm>
#include <cstdlib>

namespace vadedi {

namespace {

constexpr std::ptrdiff_t kCopiedTextLimit = 1000;

std::ptrdiff_t available(const char* pos, const char* end)
{
    return pos ? end - pos : -1;
}

// Stores the first `length` characters of `text`, cut to fit, and a terminator.
void storeText(char* dest, std::size_t capacity, const char* text, std::size_t length)
{
    const std::size_t kept = std::min(length, capacity - 1);
    std::memcpy(dest, text, kept);
    dest[kept] = 0;
}

}  // namespace

const char* wire::decodeLimitedText(const char* pos, const char* end, char* dest, std::size_t capacity, uint32_t n)
{
    const std::ptrdiff_t left = available(pos, end);
    if (static_cast<int>(n) < 1)
        return left >= 1 ? pos + 1 : nullptr;
    const std::size_t scanned = std::min<std::size_t>(n, std::max<std::ptrdiff_t>(left, 0));
    const char* terminator = left > 0 ? static_cast<const char*>(std::memchr(pos, 0, scanned)) : nullptr;
    if (terminator) {
        storeText(dest, capacity, pos, terminator - pos);
        return terminator + 1;
    }
    // No terminator within n bytes: the byte after them stands for it.
    if (left <= static_cast<std::ptrdiff_t>(n))
        return nullptr;
    storeText(dest, capacity, pos, n);
    return pos + n + 1;
}

const char* wire::decodeBoundedText(const char* pos, const char* end, char* dest, std::size_t capacity, int n)
{
    const std::ptrdiff_t left = available(pos, end);
    if (n <= 0)
        return pos;
    if (left < 0)
        return nullptr;
    const std::size_t scanned = std::min<std::ptrdiff_t>(n, left);
    const char* terminator = static_cast<const char*>(std::memchr(pos, 0, scanned));
    if (terminator) {
        storeText(dest, capacity, pos, terminator - pos);
        return terminator + 1;
    }
    if (left < n)
        return nullptr;
    storeText(dest, capacity, pos, n);
    return pos + n;
}

void VESKCodec::setClientVersion(uint32_t version)
{
    clientVersion = version;
    stringLimit = version > 0x6ffff ? 1024 : 64;
}

char* VESKCodec::encode(char* pos, long value) const
{
    return clientVersion == kVersion2 ? put(pos, static_cast<int32_t>(value)) : put(pos, value);
}

char* VESKCodec::encode(char* pos, unsigned long value) const
{
    return clientVersion == kVersion2 ? put(pos, static_cast<uint32_t>(value)) : put(pos, value);
}

const char* VESKCodec::decode(const char* pos, const char* end, bool* value) const
{
    uint8_t byte;
    pos = get(pos, end, &byte);
    if (pos)
        *value = byte != 0;
    return pos;
}

template <typename Narrow, typename Wide>
const char* VESKCodec::decodeLong(const char* pos, const char* end, Wide* value) const
{
    if (clientVersion != kVersion2)
        return get(pos, end, value);
    Narrow narrow;
    pos = get(pos, end, &narrow);
    if (pos)
        *value = narrow;  // widened with the sign of Narrow
    return pos;
}

const char* VESKCodec::decode(const char* pos, const char* end, long* value) const
{
    return decodeLong<int32_t>(pos, end, value);
}

const char* VESKCodec::decode(const char* pos, const char* end, unsigned long* value) const
{
    return decodeLong<uint32_t>(pos, end, value);
}

char* VESKCodec::encode_string(char* pos, const char* text, unsigned int n) const
{
    const std::size_t length = static_cast<int>(n) < 2 || !text ? 0 : strnlen(text, n - 1);
    if (length)
        std::memcpy(pos, text, length);
    pos[length] = 0;
    return pos + length + 1;
}

const char* VESKCodec::decode_string(const char* pos, const char* end, char* dest, unsigned int n) const
{
    return wire::decodeLimitedText(pos, end, dest, n, n);
}

char* VESKCodec::encode_string(char* pos, const std::string& text) const
{
    pos = put(pos, static_cast<uint32_t>(text.size() + 1));
    std::memcpy(pos, text.c_str(), text.size() + 1);
    return pos + text.size() + 1;
}

const char* VESKCodec::decode_string(const char* pos, const char* end, std::string& text) const
{
    uint32_t count;
    const char* bytes = get(pos, end, &count);
    if (!bytes || static_cast<uint64_t>(end - bytes) < count)
        return nullptr;
    text.assign(bytes, strnlen(bytes, count));
    return bytes + count;
}

char* VESKCodec::encode(char* pos, const char* text) const
{
    const std::size_t length = text ? std::strlen(text) : 0;
    std::memcpy(pos, text ? text : "", length + 1);
    return pos + length + 1;
}

const char* VESKCodec::decode(const char* pos, const char* end, char* dest, int n) const
{
    return wire::decodeBoundedText(pos, end, dest, n > 0 ? n : 0, n);
}

const char* VESKCodec::decode(const char* pos, const char* end, char** copy) const
{
    char text[kCopiedTextLimit];
    const char* next = decode(pos, end, text, sizeof text);
    if (!next)
        return nullptr;
    const std::size_t length = std::strlen(text);
    char* made = static_cast<char*>(std::malloc(length + 1));
    if (!made)
        return nullptr;
    std::memcpy(made, text, length + 1);
    *copy = made;
    return next;
}

void VESKCodec::crt_free(void* p)
{
    std::free(p);
}

char* VESKCodec::encode_block(char* pos, const void* bytes, unsigned int n) const
{
    if (n)
        std::memcpy(pos, bytes, n);
    return pos + n;
}

const char* VESKCodec::decode_block(const char* pos, const char* end, void* dest, unsigned int n) const
{
    if (available(pos, end) < static_cast<std::ptrdiff_t>(n))
        return nullptr;
    if (n)
        std::memcpy(dest, pos, n);
    return pos + n;
}

}  // namespace vadedi
