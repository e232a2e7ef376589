// The tool's own parsing and quoting: numbers, hex bytes, JSON strings.
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex_dump.h"
#include "json_output.h"
#include "numbers.h"
#include "tool.h"

namespace {

struct NumberCase {
    const char* text;
    uint64_t max;
    std::optional<uint64_t> value;
};

class Numbers : public testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, HexOrDecimalWithinMax)
{
    EXPECT_EQ(mvtool::parseNumber(GetParam().text, GetParam().max), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Text, Numbers,
                         testing::Values(NumberCase{"16", 0xffff, 16}, NumberCase{"0x10", 0xffff, 16},
                                         NumberCase{"0XfF", 0xffff, 255}, NumberCase{"010", 0xffff, 10},
                                         NumberCase{"0", 0xffff, 0}, NumberCase{"0xffff", 0xffff, 0xffff},
                                         NumberCase{"0x10000", 0xffff, std::nullopt},
                                         NumberCase{"0xffffffff", 0xffffffff, 0xffffffffu},
                                         NumberCase{"99999999999999999999999", UINT64_MAX, std::nullopt},
                                         NumberCase{"", 0xffff, std::nullopt}, NumberCase{"0x", 0xffff, std::nullopt},
                                         NumberCase{"-1", 0xffff, std::nullopt}, NumberCase{"+1", 0xffff, std::nullopt},
                                         NumberCase{" 1", 0xffff, std::nullopt}, NumberCase{"1 ", 0xffff, std::nullopt},
                                         NumberCase{"12ab", 0xffff, std::nullopt},
                                         NumberCase{"0x-1", 0xffff, std::nullopt}));

TEST(Text, HexBytesInEveryNotation)
{
    const std::vector<uint8_t> expected{0xde, 0xad, 0xbe, 0xef};
    for (const char* text : {"deadbeef", "de ad be ef", "DE:AD:BE:EF", "de,ad,be,ef"})
        EXPECT_EQ(mvtool::parseHexBytes(text, "--hex"), expected) << text;
    EXPECT_TRUE(mvtool::parseHexBytes("", "--hex").empty());
}

TEST(Text, BadHexBytesNameTheOption)
{
    for (const char* text : {"abc", "0xde", "de-ad", "g0"}) {
        try {
            mvtool::parseHexBytes(text, "--hex");
            ADD_FAILURE() << text << " was accepted";
        } catch (const mvtool::UsageError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("--hex: ", 0), 0u) << error.what();
        }
    }
}

TEST(Text, JsonIsEscapedAsciiEvenForBytesThatAreNotUtf8)
{
    const auto written = [](const std::string& text) {
        std::ostringstream out;
        mvtool::writeJson(out, mvtool::Json{{"serial", text}});
        return out.str();
    };
    EXPECT_EQ(written("say \"hi\" \\ now"), "{\"serial\":\"say \\\"hi\\\" \\\\ now\"}\n");
    EXPECT_EQ(written(std::string("a\nb\x01", 4)), "{\"serial\":\"a\\nb\\u0001\"}\n");
    // A serial of erased flash (0xFF) and a UTF-8 letter.
    EXPECT_EQ(written("MV\xff\xff \xc3\xa9"), "{\"serial\":\"MV\\ufffd\\ufffd \\u00e9\"}\n");
}

} // namespace
