// Parameter values: the input is one value text, read through every typed read and
// compared with a conversion written from the rules (automatic base, saturation, the
// 32-bit range, the word "true", the false words).

#include <cctype>
#include <cstdint>
#include <limits>

#include "Framework/Components/Core/FABParams.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

struct Number
{
    bool negative = false;
    bool overflow = false;  // the magnitude needs more than 64 bits
    uint64_t magnitude = 0;
};

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

std::string lowered(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

// The number at the start of the text as far as its C string goes: blanks, a sign, "0x"
// before a hexadecimal digit, a leading 0 for octal, else decimal.
Number parse(const std::string& value)
{
    const char* s = value.c_str();
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    Number number;
    if (*s == '-' || *s == '+')
        number.negative = *s++ == '-';
    unsigned base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digitValue(s[2]) < 16) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    const char* digits = s;
    for (; digitValue(*s) < int(base); ++s) {
        const uint64_t digit = uint64_t(digitValue(*s));
        if (number.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base)
            number.overflow = true;
        number.magnitude = number.magnitude * base + digit;
    }
    if (s == digits)
        number.negative = false;
    return number;
}

uint64_t unsignedReading(const Number& n)
{
    if (n.overflow)
        return std::numeric_limits<uint64_t>::max();
    return n.negative ? 0 - n.magnitude : n.magnitude;
}

int64_t signedReading(const Number& n)
{
    const uint64_t limit = n.negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (n.overflow || n.magnitude > limit)
        return n.negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return n.negative ? int64_t(0 - n.magnitude) : int64_t(n.magnitude);
}

bool fitsThirtyTwoBits(const Number& n)
{
    return !n.overflow && n.magnitude <= (n.negative ? uint64_t(1) << 31 : uint64_t(0xFFFFFFFF));
}

}  // namespace

void checkParamValues(const uint8_t* data, size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);
    fab::Params params;
    fab::Params::ParamRef(params, "p") = value;
    const fab::Params::ConstParamRef ref(params, "p");

    const bool isTrue = lowered(value) == "true";
    const Number number = parse(value);
    const uint64_t asUnsigned = isTrue ? 1 : unsignedReading(number);
    const int64_t asSigned = isTrue ? 1 : signedReading(number);
    const bool fits = isTrue || fitsThirtyTwoBits(number);

    unsigned long readUnsigned = 0;
    long readSigned = 0;
    bool readBool = false;
    require(ref.get_value(readUnsigned) && readUnsigned == asUnsigned, "unsigned read differs");
    require(ref.get_value(readSigned) && readSigned == asSigned, "signed read differs");
    require(static_cast<unsigned long>(ref) == asUnsigned, "unsigned conversion differs");
    require(ref.get_value(readBool) &&
                readBool == !(value.empty() || value == "0" || lowered(value) == "false"),
            "truth value differs");

    unsigned int readThirtyTwo = 0;
    bool refused = false;
    try {
        ref.get_value(readThirtyTwo);
    } catch (const fab::Params::OutOfRange&) {
        refused = true;
    }
    require(refused != fits, fits ? "a 32-bit value was refused" : "a value beyond 32 bits was read");
    require(refused || readThirtyTwo == uint32_t(asUnsigned), "32-bit read differs");
}

}  // namespace halvane_fuzz
