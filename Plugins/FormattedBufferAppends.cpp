#include <cstring>

#include "Plugins/PatternBuffer.h"

namespace {

constexpr char LowerHexDigits[] = "0123456789abcdef";
// "00" to "ff", two characters each.
struct HexPairTable
{
    constexpr HexPairTable() : text()
    {
        for (unsigned byte = 0; byte < 256; ++byte) {
            text[2 * byte] = LowerHexDigits[byte >> 4];
            text[2 * byte + 1] = LowerHexDigits[byte & 0xF];
        }
    }
    char text[512];
};
constexpr HexPairTable HexPairs;

// 10 to the power of the index.
constexpr uint64_t PowersOfTen[20] = {1,
                                      10,
                                      100,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      10000000,
                                      100000000,
                                      1000000000,
                                      10000000000,
                                      100000000000,
                                      1000000000000,
                                      10000000000000,
                                      100000000000000,
                                      1000000000000000,
                                      10000000000000000,
                                      100000000000000000,
                                      1000000000000000000,
                                      10000000000000000000u};

// The decimal digits of `value`: from its bit width (1233 / 4096 just below log10 2),
// corrected by one comparison.
unsigned decimalDigits(uint64_t value)
{
    const unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(value | 1));
    const unsigned guess = (bits * 1233) >> 12;
    const unsigned digits = guess + (value >= PowersOfTen[guess]);
    return digits ? digits : 1;
}

// The eight decimal digits of `value` (below 10^8, leading zeros kept) as the bytes of a
// word, the first digit in its lowest byte: the halves, the pairs and the digits are split
// in parallel lanes, by multiplications that stand in for divisions by 10^4, 100 and 10.
uint64_t eightDigits(uint32_t value)
{
    const uint64_t halves = value / 10000 | static_cast<uint64_t>(value % 10000) << 32;
    // Below 10^4, x * 10486 >> 20 is x / 100; below 179, x * 103 >> 10 is x / 10.
    const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Fu;
    const uint64_t pairs = hundreds | (halves - 100 * hundreds) << 16;
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
    return (tens | (pairs - 10 * tens) << 8) + 0x3030303030303030u;
}

}  // namespace

void FormattedBuffer::appendDec64(uint64_t value)
{
    const unsigned digits = decimalDigits(value);
    // The first group is stored as a whole word, its room past the digits included.
    if (length + digits + 8 >= capacity && !grow(length + digits + 8))
        return;
    uint64_t groups[2];
    unsigned lowGroups = 0;
    for (; value >= 100000000; value /= 100000000)
        groups[lowGroups++] = value % 100000000;
    char* digit = data + length;
    const unsigned firstDigits = digits - 8 * lowGroups;
    const uint64_t first = eightDigits(static_cast<uint32_t>(value)) >> (8 * (8 - firstDigits));
    std::memcpy(digit, &first, 8);
    digit += firstDigits;
    while (lowGroups) {
        const uint64_t group = eightDigits(static_cast<uint32_t>(groups[--lowGroups]));
        std::memcpy(digit, &group, 8);
        digit += 8;
    }
    length += digits;
}

void FormattedBuffer::appendHexDigits(uint64_t value, unsigned digits)
{
    if (length + digits >= capacity && !grow(length + digits))
        return;
    char* digit = data + length + digits;
    unsigned left = digits;
    for (; left >= 2; left -= 2, value >>= 8) {
        digit -= 2;
        std::memcpy(digit, HexPairs.text + 2 * (value & 0xFF), 2);
    }
    if (left)
        *--digit = LowerHexDigits[value & 0xF];
    length += digits;
}

void FormattedBuffer::appendHex8Prefixed(uint8_t value)
{
    append("0x", 2);
    appendHexDigits(value, 2);
}

void FormattedBuffer::appendHex32Prefixed(uint32_t value)
{
    append("0x", 2);
    appendHexDigits(value, 8);
}

void FormattedBuffer::appendHex64Prefixed(uint64_t value)
{
    append("0x", 2);
    appendHexDigits(value, 16);
}

void FormattedBuffer::appendFieldLabel(const char* name)
{
    appendSpace();
    appendText(name);
    appendChar(':');
}
