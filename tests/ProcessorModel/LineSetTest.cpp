// The cores' stand-in cache: the last 64 distinct lines put in count as present, whatever
// order the questions come in.

#include <gtest/gtest.h>

#include <cstdint>

#include "Support/vantorctmodel/Prefetch.h"

namespace vantorct {

// The library's own definition lives beside its entries, which this test does not link.
Release libraryRelease()
{
    return Release{0, 0, 0};
}

}  // namespace vantorct

namespace {

constexpr uint64_t Line = 64;

TEST(LineSet, AnswersForTheLastLinesPutInWhateverWasAskedBefore)
{
    vantorct::LineSet set;
    EXPECT_FALSE(set.isInInstCache(0, 0)) << "an empty set holds no line, not even line 0";
    set.prefetchInInstCache(0x1000, 0);
    set.prefetchInInstCache(0x1040, 0);
    set.prefetchInInstCache(0x1080, 0);
    // The oldest line is found behind newer ones, and any address inside a line counts
    // for it.
    EXPECT_TRUE(set.isInInstCache(0x1000, 0));
    EXPECT_TRUE(set.isInInstCache(0x103F, 0));
    EXPECT_FALSE(set.isInInstCache(0x10C0, 0));
    // Putting a present line in again keeps it in its place: 0x1000 is still the oldest.
    set.prefetchInInstCache(0x1000, 0);
    for (uint64_t n = 3; n < vantorct::LineSet::Capacity; ++n)
        set.prefetchInInstCache(0x1000 + n * Line, 0);
    EXPECT_TRUE(set.isInInstCache(0x1000, 0)) << "64 lines fit";
    // One more line pushes out 0x1000, the line asked last, whose slot now holds another.
    set.prefetchInInstCache(0x9000, 0);
    EXPECT_FALSE(set.isInInstCache(0x1000, 0));
    EXPECT_TRUE(set.isInInstCache(0x9000, 0));
    EXPECT_TRUE(set.isInInstCache(0x1040, 0));
    // The data side is the same set.
    EXPECT_TRUE(set.isPAInDataCache(0x9008, nullptr, 0));
}

}  // namespace
