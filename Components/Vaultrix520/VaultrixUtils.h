#pragma once

// Conversions of the crypto accelerator's configuration values: its 128-bit parameters
// are hexadecimal texts ("0x" and separators allowed), used as numbers or as bytes.

#include <cstdint>
#include <string>

namespace VaultrixUtils {

using uint128_t = unsigned __int128;

// The number written by the text's rightmost 32 hexadecimal digits; every other
// character is skipped. A text without digits gives 0.
uint128_t read_128bit_config_param(std::string text);

// Fills the n bytes of buffer with the number the text's hexadecimal digits write, least
// significant byte first; digits beyond n bytes are dropped, other characters skipped.
void read_hex_config_param(std::string const& text, uint8_t* buffer, uint32_t n);

// The number in lower-case hexadecimal, without prefix or leading zeros, appended to text.
void append_hex(std::string& text, uint32_t value);

// The words as bytes in memory order, each word least significant byte first.
void copyArrayWordsToBytes(uint8_t* destination, uint32_t const* source, uint32_t count);

}  // namespace VaultrixUtils
