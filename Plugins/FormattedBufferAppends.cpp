/*
 * Formats integers as decimal or hexadecimal text at the end of the buffer. For decimals the digit
 * count is worked out first, so room is checked once and writeDecimal can fill the final place
 * directly, from the last digit back to the first. decimalLength gives callers that same count.
 * The hexadecimal functions pass fixed widths instead.
 */
#include <cstring>

#include "Plugins/PatternBuffer.h"

namespace {

// "00" to "99", two characters each.
constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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
    // `value | 1` keeps the argument nonzero, as the builtin is undefined for 0, and changes no
    // other bit width.
    const unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(value | 1));
    // Both 999 and 1000 have 10 bits, giving guess 3; the comparison with 1000 then yields 3 and 4
    // digits. 64 bits give 19, the last index of the table.
    const unsigned guess = (bits * 1233) >> 12;
    const unsigned digits = guess + (value >= PowersOfTen[guess]);
    // Only 0 reaches this with no digits, and it still prints as one.
    return digits ? digits : 1;
}

// The eight digits of `value` (below 10^8), leading zeros included, at `out`.
void eightDigits(uint32_t value, char* out)
{
    // 12345678 splits into 1234 and 5678, then into the pairs 12, 34, 56 and 78.
    const uint32_t high = value / 10000;
    const uint32_t low = value % 10000;
    std::memcpy(out, DigitPairs + 2 * (high / 100), 2);
    std::memcpy(out + 2, DigitPairs + 2 * (high % 100), 2);
    std::memcpy(out + 4, DigitPairs + 2 * (low / 100), 2);
    std::memcpy(out + 6, DigitPairs + 2 * (low % 100), 2);
}

}  // namespace

void FormattedBuffer::appendDec64(uint64_t value)
{
    const unsigned digits = decimalDigits(value);
    // `>=` keeps one byte free beyond the digits. If growing fails, the number is dropped whole
    // rather than cut.
    if (length + digits >= capacity && !grow(length + digits))
        return;
    writeDecimal(value, digits, data + length);
    length += digits;
}

unsigned FormattedBuffer::decimalLength(uint64_t value)
{
    return decimalDigits(value);
}

// `digits` must be exactly decimalLength(value): writing starts at the end, so a smaller count
// would run in front of `out`. No terminator is written.
void FormattedBuffer::writeDecimal(uint64_t value, unsigned digits, char* out)
{
    char* digit = out + digits;
    // Eight digits at a time, each group in 32-bit arithmetic.
    for (; value >= 100000000; value /= 100000000) {
        // 1234567890 with 10 digits puts 34567890 at out + 2 and leaves 12 for the code below.
        digit -= 8;
        eightDigits(static_cast<uint32_t>(value % 100000000), digit);
    }
    // Below 10^8 by now, so it fits 32 bits.
    uint32_t rest = static_cast<uint32_t>(value);
    for (; rest >= 100; rest /= 100) {
        digit -= 2;
        std::memcpy(digit, DigitPairs + 2 * (rest % 100), 2);
    }
    // One or two digits remain; a single one, including 0, must not get a leading zero from the
    // pair table.
    if (rest >= 10) {
        digit -= 2;
        std::memcpy(digit, DigitPairs + 2 * rest, 2);
    } else {
        *--digit = static_cast<char>('0' + rest);
    }
}

// Reserves the same room whatever `digits` is, and appends nothing when growing fails.
void FormattedBuffer::appendHexDigitsGrowing(uint64_t value, unsigned digits)
{
    // Room for the whole word that appendHexDigits writes.
    if (grow(length + 17))
        appendHexDigits(value, digits);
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

// "pc" gives " pc:", with the space in front separating it from earlier text and none after the
// colon.
void FormattedBuffer::appendFieldLabel(const char* name)
{
    appendSpace();
    appendText(name);
    appendChar(':');
}
