/*
 * Checks the hexadecimal text readers, the word-to-byte copy and the hex appender of VaultrixUtils
 * against fixed results. Most tests walk a table of inputs with the expected output beside them,
 * and print the offending text on a mismatch. Where a function writes through a pointer, the
 * buffer is filled with 0xEE or has a 0xEE byte next to it, so that a byte left unwritten or
 * written out of bounds shows up.
 */
#include "Components/Vaultrix520/VaultrixUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The conversions of the crypto accelerator's hexadecimal configuration texts.

namespace {

using VaultrixUtils::uint128_t;

// The expected 128-bit value is held as two 64-bit halves, which the test compares one after the
// other.
struct NumberCase
{
    std::string text;
    uint64_t high;
    uint64_t low;
};

TEST(VaultrixUtils, Read128BitConfigParam)
{
    uint64_t const allOnes = ~uint64_t(0);
    // Characters that are not hex digits are skipped wherever they stand, so "1_23" and "123" both
    // give 0x123. In the 33-digit text the leading 1 is shifted out of the 128 bits and the final
    // F remains.
    NumberCase const cases[] = {
        {"0x0123", 0, 0x123},
        {"123", 0, 0x123},
        {"1_23", 0, 0x123},
        {"", 0, 0},
        {"xyz", 0, 0},
        {"0x", 0, 0},
        {"1" + std::string(31, '0') + "F", 0, 0xF},  // the 33rd digit falls off
        {std::string(32, 'F'), allOnes, allOnes},
        {"0xffffffff_ffffffff_FFFFFFFF_fffffffF", allOnes, allOnes},
        {"0x00000000000000010000000000000000", 1, 0},
        {"0x80000000 00000000 00000000 00000001", 0x8000000000000000u, 1},
        {"0xDEADBEEFg", 0, 0xDEADBEEF},
    };
    for (auto const& c : cases) {
        uint128_t const value = VaultrixUtils::read_128bit_config_param(c.text);
        EXPECT_EQ(static_cast<uint64_t>(value >> 64), c.high) << '"' << c.text << '"';
        EXPECT_EQ(static_cast<uint64_t>(value), c.low) << '"' << c.text << '"';
    }
}

struct BytesCase
{
    std::string text;
    std::vector<uint8_t> bytes;  // the whole buffer after the call
};

TEST(VaultrixUtils, ReadHexConfigParamFillsBytesLeastSignificantFirst)
{
    // Digits pair up from the right end of the text: "abc" gives 0xBC and then the lone 0x0A.
    // "123456789A" holds five bytes, so a four-byte buffer loses the leading 0x12.
    BytesCase const cases[] = {
        {"0x12345678", {0x78, 0x56, 0x34, 0x12}},
        {"abc", {0xBC, 0x0A, 0, 0}},
        {"123456789A", {0x9A, 0x78, 0x56, 0x34}},
        {"", {0, 0, 0, 0}},
        {"zz", {0, 0, 0, 0}},
        {"0x5", {0x05, 0, 0, 0}},
        {"x5", {0x05, 0, 0, 0}},  // a leftmost lone digit is kept even behind other text
        {"12_34", {0x34, 0x12, 0, 0}},
    };
    for (auto const& c : cases) {
        // The filler proves that bytes the text does not reach are set to zero, not left alone.
        std::vector<uint8_t> buffer(c.bytes.size(), 0xEE);
        VaultrixUtils::read_hex_config_param(c.text, buffer.data(), static_cast<uint32_t>(buffer.size()));
        EXPECT_EQ(buffer, c.bytes) << '"' << c.text << '"';
    }
}

TEST(VaultrixUtils, ReadHexConfigParamStaysInsideItsBuffer)
{
    uint8_t buffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    VaultrixUtils::read_hex_config_param("0x123456", buffer + 1, 2);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[1], 0x56);
    EXPECT_EQ(buffer[2], 0x34);
    EXPECT_EQ(buffer[3], 0xEE);
    // A length of zero must write nothing, even though the text has digits.
    VaultrixUtils::read_hex_config_param("0x12", buffer + 4, 0);
    EXPECT_EQ(buffer[4], 0xEE);
}

TEST(VaultrixUtils, CopyArrayWordsToBytes)
{
    uint32_t const words[] = {0x11223344u, 0xA0B0C0D0u};
    uint8_t bytes[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0xEE};
    VaultrixUtils::copyArrayWordsToBytes(bytes, words, 2);
    std::vector<uint8_t> const expected = {0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0, 0xEE};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 9), expected);
    VaultrixUtils::copyArrayWordsToBytes(bytes, words, 0);
    EXPECT_EQ(bytes[0], 0x44);
}

TEST(VaultrixUtils, AppendHexWritesNoPrefixAndNoLeadingZeros)
{
    // Only the first element spells out its type; the type of the list is deduced from it.
    for (const auto& c : {std::pair<uint32_t, const char*>{0, "0"}, {0xA, "a"}, {0x5F0, "5f0"},
                          {0x10000000, "10000000"}, {0xFFFFFFFF, "ffffffff"}}) {
        std::string text = "at ";
        VaultrixUtils::append_hex(text, c.first);
        EXPECT_EQ(text, std::string("at ") + c.second);
    }
}

}  // namespace
