#pragma once

// The debug server's JSON values as 64-bit words, as far as the component framework
// writes them until the server core is built: a growable buffer that values are
// appended to word by word.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quenta {
namespace r0main {

namespace u64json {
constexpr uint64_t c_u64 = 0xC000000000000000ull;
constexpr uint64_t c_s64 = 0xC100000000000000ull;
constexpr uint64_t c_double = 0xCA00000000000000ull;
constexpr uint64_t c_bytearray = 0xCB00000000000000ull;
constexpr uint64_t c_string = 0xCC00000000000000ull;
constexpr uint64_t c_false = 0xCE00000000000000ull;
constexpr uint64_t c_true = 0xCF00000000000000ull;
constexpr uint64_t c_u64array = 0x8000000000000000ull;
constexpr uint64_t c_object = 0xB000000000000000ull;
}  // namespace u64json

class QuentaU64JsonWriter
{
public:
    // Room for at least n more words without further allocation.
    void increaseCapacity(size_t n)
    {
        const size_t used = words_.size();
        if (words_.capacity() - used < n)
            words_.reserve(used + n + 2 * used + 20);
    }
    void addWord(uint64_t word) { words_.push_back(word); }
    // Appends `bytes` packed little-endian into whole words, the last one zero-padded.
    void addBytes(const void* bytes, size_t count)
    {
        const size_t first = words_.size();
        words_.resize(first + (count + 7) / 8, 0);
        if (count)
            std::memcpy(&words_[first], bytes, count);
    }
    // A string in its short form (length byte, characters) when it fits, else in its
    // long form (tag word with the length, then the bytes).
    void persist(const std::string& text)
    {
        const size_t length = text.size();
        const bool shortForm =
            length <= 6 || (length <= 255 && static_cast<unsigned char>(text[6]) >= 0x20 &&
                            static_cast<unsigned char>(text[6]) <= 0x7F);
        if (shortForm) {
            std::string packed(1, static_cast<char>(length));
            packed += text;
            const size_t first = words_.size();
            addBytes(packed.data(), packed.size());
            if (length <= 6)
                words_[first] |= 0x2000000000000000ull;
        } else {
            addWord(u64json::c_string | length);
            addBytes(text.data(), length);
        }
    }

    size_t size() const { return words_.size(); }
    uint64_t& operator[](size_t i) { return words_[i]; }
    const std::vector<uint64_t>& words() const { return words_; }
    void clear() { words_.clear(); }

private:
    std::vector<uint64_t> words_;
};

}  // namespace r0main
}  // namespace quenta
