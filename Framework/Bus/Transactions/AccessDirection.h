#pragma once

// The two access directions. Every channel, handler, request and cutter class exists once
// for each.

namespace pv {

struct AccessRead
{
};
struct AccessWrite
{
};

template <typename A>
struct OppositeDirection;
template <>
struct OppositeDirection<AccessRead>
{
    using type = AccessWrite;
};
template <>
struct OppositeDirection<AccessWrite>
{
    using type = AccessRead;
};

template <typename A>
constexpr bool isReadDirection();
template <>
constexpr bool isReadDirection<AccessRead>()
{
    return true;
}
template <>
constexpr bool isReadDirection<AccessWrite>()
{
    return false;
}

}  // namespace pv
