#pragma once

// Fixed-width hexadecimal output of an unsigned value: all of its digits with leading
// zeros (sixteen for a 64-bit value), after "0x" when Prefix is set. The stream's own
// flags (upper case, for instance) apply while writing; its fill, width and format
// flags are as before afterwards.

#include <ios>
#include <ostream>
#include <type_traits>

namespace pl {
namespace details {

template <typename T, bool Prefix>
struct Ox_t
{
    static_assert(std::is_unsigned<T>::value, "hexadecimal fields hold unsigned values");
    explicit Ox_t(T v) : value(v) {}
    T value;
};

template <typename T, bool Prefix>
std::ostream& operator<<(std::ostream& os, const Ox_t<T, Prefix>& v)
{
    const char fill = os.fill('0');
    const std::ios_base::fmtflags flags = os.flags();
    const std::streamsize width = os.width(0);
    if (Prefix)
        os << "0x";
    os.setf(std::ios_base::hex, std::ios_base::basefield);
    os.setf(std::ios_base::right, std::ios_base::adjustfield);
    os.unsetf(std::ios_base::showbase);
    os.width(static_cast<std::streamsize>(2 * sizeof(T)));
    // Promoted so that an 8-bit value prints as a number, not as a character.
    os << static_cast<typename std::common_type<T, unsigned>::type>(v.value);
    os.flags(flags);
    os.fill(fill);
    os.width(width);
    return os;
}

}  // namespace details
}  // namespace pl
