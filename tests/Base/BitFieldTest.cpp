/*
 * Checks that a bit field starts at zero and that field<high, low> returns the inclusive range
 * shifted down to bit 0, then checks the masks at compile time for 8-, 32- and 64-bit storage.
 */
#include "Framework/Base/BitField.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Layout : fab::BitField<Layout, unsigned int>
{
};

TEST(BitField, StartsAtZeroAndReadsBitRanges)
{
    Layout layout;
    EXPECT_EQ(layout.value, 0u);
    layout.value = 0x8000F0A5u;
    EXPECT_EQ((layout.field<31, 0>()), 0x8000F0A5u);
    EXPECT_EQ((layout.field<31, 31>()), 1u);
    EXPECT_EQ((layout.field<30, 30>()), 0u);
    EXPECT_EQ((layout.field<7, 4>()), 0xAu);
    EXPECT_EQ((layout.field<15, 8>()), 0xF0u);
    EXPECT_EQ((layout.field<0, 0>()), 1u);
}

TEST(BitField, MasksCoverTheirRangeOnly)
{
    static_assert(Layout::mask<31, 0>() == 0xFFFFFFFFu, "whole word");
    // Bits 10 to 1 are ten ones, 0x3FF, shifted left by one, which gives 0x7FE.
    static_assert(Layout::mask<10, 1>() == 0x7FEu, "inner range");
    static_assert(Layout::mask<31, 31>() == 0x80000000u, "top bit");
    static_assert(fab::BitField<Layout, uint8_t>::mask<7, 0>() == 0xFFu, "narrow storage");
    static_assert(fab::BitField<Layout, uint64_t>::mask<63, 32>() == 0xFFFFFFFF00000000u, "wide storage");
    SUCCEED();
}

}  // namespace
