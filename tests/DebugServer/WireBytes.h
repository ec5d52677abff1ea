#pragma once

// Message bytes written the way the protocol lays them out, little-endian and without
// gaps, for comparing with what the server sends or decodes.

#include <cstdint>
#include <cstring>
#include <string>

namespace vesk_test {

class WireBytes
{
public:
    WireBytes& u8(uint8_t value) { return put(&value, 1); }
    WireBytes& u16(uint16_t value) { return put(&value, 2); }
    WireBytes& u32(uint32_t value) { return put(&value, 4); }
    WireBytes& u64(uint64_t value) { return put(&value, 8); }
    // The characters and the terminator.
    WireBytes& text(const std::string& text) { return put(text.c_str(), text.size() + 1); }
    // The characters alone.
    WireBytes& chars(const std::string& text) { return put(text.data(), text.size()); }
    WireBytes& fill(std::size_t count, uint8_t value)
    {
        bytes_.append(count, static_cast<char>(value));
        return *this;
    }
    // A frame: the payload's length, then the payload.
    static std::string frame(const std::string& payload)
    {
        return WireBytes().u32(static_cast<uint32_t>(payload.size())).chars(payload).str();
    }

    const std::string& str() const { return bytes_; }

private:
    WireBytes& put(const void* data, std::size_t size)
    {
        bytes_.append(static_cast<const char*>(data), size);
        return *this;
    }

    std::string bytes_;
};

}  // namespace vesk_test
