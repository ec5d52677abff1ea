#include <cstring>

#include "Plugins/PatternBuffer.h"

namespace {

constexpr char LowerHexDigits[] = "0123456789abcdef";

}  // namespace

void FormattedBuffer::appendText(const char* text)
{
    append(text, std::strlen(text));
}

void FormattedBuffer::appendDec64(uint64_t value)
{
    char digits[20];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    append(first, static_cast<uint64_t>(digits + sizeof digits - first));
}

void FormattedBuffer::appendHexDigits(uint64_t value, unsigned digits)
{
    char text[16];
    for (unsigned i = digits; i-- > 0;) {
        text[i] = LowerHexDigits[value & 0xF];
        value >>= 4;
    }
    append(text, digits);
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
