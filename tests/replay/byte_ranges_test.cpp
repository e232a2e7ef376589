// --replay-ignore's byte ranges as the user writes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "replay_board.h"

namespace {

using mvsim::replay::parseByteRanges;

struct Case {
    const char* text;
    std::vector<std::pair<std::size_t, std::size_t>> ranges; // empty: refused
};

const Case Cases[] = {
    {"8192-8195", {{8192, 8195}}},
    {"8-", {{8, SIZE_MAX}}},
    {"5", {{5, 5}}},
    {"0-3,0x2000-0x2003", {{0, 3}, {0x2000, 0x2003}}},
    {"", {}},
    {"4-2", {}},
    {"a-b", {}},
    {"1,,2", {}},
    {"-4", {}},
};

class ByteRanges : public testing::TestWithParam<Case> {};

TEST_P(ByteRanges, AreReadOrRefused)
{
    const Case& c = GetParam();
    if (c.ranges.empty()) {
        EXPECT_THROW(parseByteRanges(c.text), std::invalid_argument);
        return;
    }
    std::vector<std::pair<std::size_t, std::size_t>> read;
    for (const auto& range : parseByteRanges(c.text))
        read.emplace_back(range.first, range.last);
    EXPECT_EQ(read, c.ranges);
}

INSTANTIATE_TEST_SUITE_P(Replay, ByteRanges, testing::ValuesIn(Cases));

} // namespace
