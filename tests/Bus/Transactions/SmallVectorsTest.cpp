/*
 * Checks containers that keep their first elements inline and spill the rest into an overflow
 * area. The pointer list must also stand being changed by the function that walks it: removals
 * leave null holes, and the end of the walk closes them. FixedVector has no overflow and throws
 * instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Framework/Bus/Transactions/SmallVectors.h"

namespace {

using List = fab::VectorOfPtrs<int, 8>;

std::vector<int> contents(const List& list)
{
    // A hole shows as -1, which none of the stored values equals.
    std::vector<int> values;
    for (size_t i = 0; i < list.size(); ++i)
        values.push_back(list[i] ? *list[i] : -1);
    return values;
}

struct Pointers : ::testing::Test
{
    int values[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    List list;

    void fill(int count)
    {
        for (int i = 0; i < count; ++i)
            list.push_back(&values[i]);
    }
};

TEST_F(Pointers, ElementsBeyondTheInlineSlotsOverflow)
{
    fill(10);
    EXPECT_EQ(list.overflowSize(), 2u);
    EXPECT_EQ(list[9], &values[9]);
    // The last element fills the gap, so erasing does not keep the order.
    list.erase(3);
    EXPECT_EQ(list[3], &values[9]);
    EXPECT_EQ(list.overflowSize(), 1u);
}

TEST_F(Pointers, RemovalsDuringAWalkLeaveHolesUntilItEnds)
{
    fill(5);
    std::vector<int> visited;
    list.walk([&](int* p) {
        visited.push_back(*p);
        if (*p == 0)
            list.remove_if_found_assert_unique(&values[2]);
        if (*p == 1) {
            EXPECT_EQ(contents(list), (std::vector<int>{0, 1, -1, 3, 4}));
            // An element added during the walk is still visited by it. Afterwards 7, the last
            // element, moves into the hole at index 2.
            list.push_back(&values[7]);
        }
    });
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 3, 4, 7}));
    EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 7, 3, 4}));
}

TEST_F(Pointers, RemovingTheLastElementDuringAWalkDropsTrailingHoles)
{
    fill(4);
    list.walk([&](int* p) {
        if (*p == 0) {
            // This leaves a hole before the last element. Removing that element next drops both
            // slots at once, so the size falls to 2 within the walk.
            list.remove_if_found_assert_unique(&values[2]);
            list.remove_if_found_assert_unique(&values[3]);
            EXPECT_EQ(contents(list), (std::vector<int>{0, 1}));
        }
    });
    EXPECT_EQ(contents(list), (std::vector<int>{0, 1}));
}

TEST_F(Pointers, RemoveFindsEveryOccurrence)
{
    fill(3);
    list.push_back(&values[1]);
    EXPECT_FALSE(list.remove_if_found_assert_unique(&values[9]));
    EXPECT_EQ(list.size(), 4u);
    // The list holds 0, 1, 2, 1, and both copies must go.
    list.remove(&values[1]);
    EXPECT_EQ(contents(list), (std::vector<int>{0, 2}));
}

TEST_F(Pointers, AnEmptyListWalksAndCompactsToNothing)
{
    int calls = 0;
    list.walk([&](int*) { ++calls; });
    list.compact();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(list.empty());
}

TEST(FixedVector, RefusesAnElementBeyondItsCapacity)
{
    using Two = fab::FixedVector<int, 2>;
    Two fixed;
    fixed.push_back(1);
    fixed.push_back(2);
    EXPECT_THROW(fixed.push_back(3), Two::OutOfSpace);
    fab::VectorSBO<int, 2> spilling;
    for (int i = 0; i < 5; ++i)
        spilling.push_back(i);
    EXPECT_EQ(spilling.overflowSize(), 3u);
    spilling.pop_back();
    EXPECT_EQ(spilling.back(), 3);
}

}  // namespace
