/*
 * Turns hexadecimal text into a 128-bit number or a little-endian byte buffer, and words into
 * bytes or hexadecimal text. Both parsers walk the text from its right end, so the least
 * significant digit comes first and separators need no stripping beforehand.
 */
#include "Components/Vaultrix520/VaultrixUtils.h"

#include <cstring>

#include "Framework/Base/Text/HexDigit.h"

namespace VaultrixUtils {

uint128_t read_128bit_config_param(std::string text)
{
    constexpr unsigned maximumDigits = 32;
    uint128_t result = 0;
    unsigned digits = 0;
    for (auto c = text.rbegin(); c != text.rend() && digits < maximumDigits; ++c) {
        int const digit = hexDigitValue(*c);
        if (digit < 0)
            continue;
        // The cast comes before the shift because the offset reaches 124 bits. For "0x90" the
        // digits taken are 0, then 9 << 4, then the prefix's own 0, which adds nothing.
        result |= static_cast<uint128_t>(digit) << (4 * digits);
        ++digits;
    }
    return result;
}

void read_hex_config_param(std::string const& text, uint8_t* buffer, uint32_t n)
{
    if (n == 0)
        return;
    std::memset(buffer, 0, n);
    uint32_t stored = 0;
    int lowHalf = -1;  // the digit waiting for the high half of its byte
    for (auto c = text.rbegin(); c != text.rend() && stored < n; ++c) {
        int const digit = hexDigitValue(*c);
        if (digit < 0)
            continue;
        if (lowHalf < 0) {
            lowHalf = digit;
            continue;
        }
        buffer[stored++] = static_cast<uint8_t>(digit << 4 | lowHalf);
        lowHalf = -1;
    }
    // An odd number of digits leaves the leftmost one alone: it is a byte of its own.
    if (lowHalf >= 0 && stored < n)
        buffer[stored] = static_cast<uint8_t>(lowHalf);
}

void copyArrayWordsToBytes(uint8_t* destination, uint32_t const* source, uint32_t count)
{
    for (uint32_t word = 0; word < count; ++word)
        for (unsigned byte = 0; byte < 4; ++byte)
            destination[4 * word + byte] = static_cast<uint8_t>(source[word] >> (8 * byte));
}

void append_hex(std::string& text, uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    int shift = 28;
    // Stopping at shift 0 keeps one digit, so 0 gives "0", while 0x1f starts at shift 4.
    while (shift > 0 && (value >> shift) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        text += digits[value >> shift & 15];
}

}  // namespace VaultrixUtils
