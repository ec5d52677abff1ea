#pragma once

// The word encoding of every debug-server value and message: named tag constants, the
// value type codes with their names, and member names pre-encoded for word-by-word
// comparison. A value is a run of 64-bit words whose first (tag) word says what it is
// by its top bits and carries either the whole value or a length.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace quenta {
namespace r0main {

namespace u64json {

constexpr uint64_t c_jsonrpc2 = 0x0020000000000000ull;  // version 2.0, bits 55 to 48 of a header
constexpr uint64_t c_arrayu64 = 0x8000000000000000ull;
constexpr uint64_t c_array = 0xA000000000000000ull;
constexpr uint64_t c_object = 0xB000000000000000ull;
constexpr uint64_t c_u64 = 0xC000000000000000ull;
constexpr uint64_t c_s64 = 0xC100000000000000ull;
// What a header word holds until its container is closed; never valid in finished data.
constexpr uint64_t c_invalid = 0xC9FFFFFFFFFFFFFFull;
constexpr uint64_t c_double = 0xCA00000000000000ull;
constexpr uint64_t c_bytearray = 0xCB00000000000000ull;
constexpr uint64_t c_string = 0xCC00000000000000ull;
constexpr uint64_t c_null = 0xCD00000000000000ull;
constexpr uint64_t c_false = 0xCE00000000000000ull;
constexpr uint64_t c_true = 0xCF00000000000000ull;
constexpr uint64_t c_message = 0xE000000000000000ull;
constexpr uint64_t c_request = 0xE000000000000000ull;
constexpr uint64_t c_notification = 0xE100000000000000ull;
constexpr uint64_t c_response = 0xE200000000000000ull;
constexpr uint64_t c_msb4mask = 0xF000000000000000ull;
constexpr uint64_t c_msb7mask = 0xFE00000000000000ull;
constexpr uint64_t c_msb8mask = 0xFF00000000000000ull;
constexpr uint64_t c_msb16mask = 0xFFFF000000000000ull;
constexpr uint64_t c_msg_max = 0x0000FFFFFFFFFFFFull;
constexpr uint64_t c_byteArrayMemberStr = 0x20006138755F5F05ull;  // "__u8a"

// The low 56 bits of a tag word: a length or a byte count.
constexpr uint64_t c_low56mask = 0x00FFFFFFFFFFFFFFull;
// Unsigned numbers below this, and from c_msb4mask up, are one word.
constexpr uint64_t c_inlineLimit = 0x1000000000000000ull;

constexpr uint64_t msb4(uint64_t word)
{
    return word >> 60;
}
constexpr uint64_t msb8(uint64_t word)
{
    return word >> 56;
}
// Words of a byte run of `count` bytes, the last one padded.
constexpr uint64_t wordsForBytes(uint64_t count)
{
    return count / 8 + (count % 8 != 0);
}

}  // namespace u64json

// The type of a value; the number is what travels, the name what error texts show.
enum class QuentaValueType : uint32_t
{
    Null,
    Boolean,
    NumberU64,
    NumberS64,
    NumberDouble,
    String,
    ByteArray,
    U64Array,
    Array,
    Object,
    Message
};

// "Null" to "Message"; "(invalid type)" for any other number.
const char* quentaValueTypeName(QuentaValueType type);

// A member or method name already encoded in the short string form, for word-by-word
// comparison with names as written: at most 23 bytes, the seventh printable.
class QuentaU64StringConstant
{
public:
    template <size_t N>
    constexpr QuentaU64StringConstant(const char (&name)[N]) : numWords_((N - 1) / 8 + 1), words_{0, 0, 0}
    {
        static_assert(N >= 1 && N - 1 <= 23, "names of at most 23 bytes");
        // Discarded for shorter names, which have no seventh byte to index.
        if constexpr (N - 1 >= 7) {
            if (name[6] < 0x20 || name[6] > 0x7F)
                throw std::logic_error("the seventh byte of a name constant must be printable");
        }
        // Byte 0 is the length, bytes 1 on the name; short names carry 0x20 in byte 7.
        words_[0] = N - 1;
        for (size_t i = 0; i + 1 < N; ++i)
            words_[(i + 1) / 8] |= uint64_t(static_cast<unsigned char>(name[i])) << ((i + 1) % 8 * 8);
        if (N - 1 <= 6)
            words_[0] |= 0x2000000000000000ull;
    }

    constexpr size_t getNumWords() const { return numWords_; }
    constexpr const uint64_t* getWords() const { return words_; }
    std::string getText() const;

private:
    size_t numWords_;
    uint64_t words_[3];
};

// How a value of type T is read from a reader or appended to a writer (`Stream`): by the
// stream's own persist, unless a record or map specialises it.
template <typename Stream, typename T, typename Enable = void>
struct PersistPSH
{
    template <typename V>
    static void persist(Stream& stream, V&& value)
    {
        stream.persist(std::forward<V>(value));
    }
};

}  // namespace r0main
}  // namespace quenta
