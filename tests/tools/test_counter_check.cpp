// The capture's counter check on its own: words split over several blocks,
// the wrap at 2^32, and what counts as lost or repeated.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "counter_check.h"

namespace {

// Lays the values out as the capture delivers them, low byte first: 0x0000000b becomes 0b 00 00
// 00.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t value : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

TEST(CounterCheck, FollowsTheCounterAcrossBlocksAndItsWrap)
{
    mvtool::CounterCheck check;
    // The first word sets the starting point, whatever its value, and is not a fault. From
    // 0xffffffff the next value due is 0, so the wrap is not one either.
    check.feed(words({0xfffffffd, 0xfffffffe}));
    check.feed(words({0xffffffff}));
    check.feed(words({0, 1}));
    EXPECT_EQ(check.words(), 5u);
    EXPECT_EQ(check.faults(), 0u);
    EXPECT_FALSE(check.first());
}

TEST(CounterCheck, KeepsTheFirstBreakAndCountsEveryOne)
{
    mvtool::CounterCheck check;
    check.feed(words({7, 8, 11, 12}));     // 9 and 10 lost
    check.feed(words({12, 13, 0x80000013})); // 12 repeated, then far ahead
    // The breaks are 8 to 11, 12 to 12, and 13 to 0x80000013. The second falls between two feeds,
    // so the value due must survive from one call to the next.
    EXPECT_EQ(check.faults(), 3u);
    ASSERT_TRUE(check.first());
    EXPECT_EQ(mvtool::describe(*check.first()), "word 2 (byte 8) is 0x0000000b where 0x00000009 was due: 2 words lost");
}

TEST(CounterCheck, AJumpOfHalfTheRangeOrMoreCountsAsGoingBack)
{
    // The members are word index, value due and value found. The difference modulo 2^32 decides:
    // 0x80000000 counts as going back, 0x7fffffff (2147483647) still as lost.
    const mvtool::CounterFault back{5, 0x10, 0x80000010};
    EXPECT_FALSE(back.lost());
    EXPECT_EQ(back.distance(), 0x80000000u);
    const mvtool::CounterFault ahead{5, 0x10, 0x8000000f};
    EXPECT_TRUE(ahead.lost());
    EXPECT_EQ(mvtool::describe(ahead), "word 5 (byte 20) is 0x8000000f where 0x00000010 was due: 2147483647 words lost");
}

} // namespace
