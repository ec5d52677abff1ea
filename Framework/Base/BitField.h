#pragma once

// The raw word of a register layout with typed access to its bit ranges. A generated
// layout type derives from BitField<itself, storage>, so every layout is a type of its
// own, and adds named accessors for its fields on top of field<Hi, Lo>().

#include <type_traits>

namespace fab {

template <typename Layout, typename Storage>
class BitField
{
    static_assert(std::is_unsigned<Storage>::value, "a bit field is stored in an unsigned integer");

public:
    static constexpr unsigned storageBits = sizeof(Storage) * 8;

    // The bits Hi down to Lo set, all others clear.
    template <unsigned Hi, unsigned Lo>
    static constexpr Storage mask()
    {
        static_assert(Lo <= Hi && Hi < storageBits, "the bit range lies within the storage");
        return static_cast<Storage>(static_cast<Storage>(~Storage(0)) >> (storageBits - 1 - (Hi - Lo))) << Lo;
    }

    // The number held in bits Hi down to Lo.
    template <unsigned Hi, unsigned Lo>
    constexpr Storage field() const
    {
        return static_cast<Storage>((value & mask<Hi, Lo>()) >> Lo);
    }

    Storage value = 0;
};

}  // namespace fab
