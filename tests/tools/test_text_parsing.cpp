// The tool's own texts: numbers, lengths, hex bytes and dumps, JSON, figures.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex_dump.h"
#include "json_output.h"
#include "numbers.h"
#include "progress.h"
#include "shown_text.h"
#include "tool.h"

namespace {

// One input for either parser: max is the largest value still accepted, and an empty value means
// the text must be refused.
struct NumberCase {
    const char* text;
    uint64_t max;
    std::optional<uint64_t> value;
};

// Has no state of its own; a separate fixture type lets the number cases and the length cases be
// instantiated apart although both use NumberCase.
class Numbers : public testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, HexOrDecimalWithinMax)
{
    EXPECT_EQ(mvtool::parseNumber(GetParam().text, GetParam().max), GetParam().value) << GetParam().text;
}

// A leading zero does not mean octal: "010" is 10, not 8. The limit is inclusive, so 0xffff passes
// and 0x10000 does not, and a number too big for 64 bits is refused rather than wrapped. Signs and
// leading blanks, which strtoull would take, are refused too.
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

class Lengths : public testing::TestWithParam<NumberCase> {};

TEST_P(Lengths, NumberOrNumberWithBinaryUnitWithinMax)
{
    EXPECT_EQ(mvtool::parseLength(GetParam().text, GetParam().max), GetParam().value) << GetParam().text;
}

// The limit applies to the product, not to the digits: 4GiB is 4 * 2^30 = 2^32 and just fits, 5GiB
// does not. The number before a unit may be hex, so 0x2GiB is 2147483648. A unit without a number,
// a blank before the unit and the decimal MB are refused.
INSTANTIATE_TEST_SUITE_P(Text, Lengths,
                         testing::Values(NumberCase{"0x20", 1ull << 32, 32}, NumberCase{"4KiB", 1ull << 32, 4096},
                                         NumberCase{"512MiB", 1ull << 32, 512ull << 20},
                                         NumberCase{"4GiB", 1ull << 32, 1ull << 32},
                                         NumberCase{"0x2GiB", 1ull << 32, 2ull << 30},
                                         NumberCase{"5GiB", 1ull << 32, std::nullopt},
                                         NumberCase{"GiB", 1ull << 32, std::nullopt},
                                         NumberCase{"1 MiB", 1ull << 32, std::nullopt},
                                         NumberCase{"1MB", 1ull << 32, std::nullopt}));

struct SecondsCase {
    const char* text;
    std::optional<double> value;
};

class Seconds : public testing::TestWithParam<SecondsCase> {};

TEST_P(Seconds, DecimalSecondsWithinMax)
{
    EXPECT_EQ(mvtool::parseSeconds(GetParam().text, 3600), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Text, Seconds,
                         testing::Values(SecondsCase{"60", 60}, SecondsCase{"0.2", 0.2}, SecondsCase{"2.", 2},
                                         SecondsCase{".5", 0.5}, SecondsCase{"0", 0}, SecondsCase{"3600", 3600},
                                         SecondsCase{"3600.5", std::nullopt}, SecondsCase{"nan", std::nullopt},
                                         SecondsCase{"inf", std::nullopt}, SecondsCase{"1e3", std::nullopt},
                                         SecondsCase{"-1", std::nullopt}, SecondsCase{"+1", std::nullopt},
                                         SecondsCase{"0x10", std::nullopt}, SecondsCase{".", std::nullopt},
                                         SecondsCase{"", std::nullopt}, SecondsCase{"1.2.3", std::nullopt},
                                         SecondsCase{" 1", std::nullopt}));

// Bounds in refusals read as the user would write them.
TEST(Text, LengthBoundsInUnits)
{
    EXPECT_EQ(mvtool::lengthText(uint64_t{1} << 32), "4GiB");
    EXPECT_EQ(mvtool::lengthText(16 << 20), "16MiB");
    EXPECT_EQ(mvtool::lengthText(0xffe000), "16769024");
    EXPECT_EQ(mvtool::lengthText(0), "0");
}

// A piece at a time as one: equal lines fold into "*", and a dump that ends
// folded closes with the address after its last byte.
TEST(Text, HexDumpStreamsAndFoldsRepeatedLines)
{
    // 80 bytes make five rows of 16. The rows at 0x1010, 0x1020 and 0x1030 are all zero, so the
    // first is printed and the other two become a single "*". The last byte, at 0x104f, makes the
    // final row differ, so it is printed in full.
    std::vector<uint8_t> bytes(80, 0);
    bytes[0] = 0x41;
    bytes[79] = 0x7e;
    std::ostringstream whole, pieces;
    mvtool::HexDumper all(whole, 0x1000);
    all.add(bytes);
    all.finish();
    mvtool::HexDumper split(pieces, 0x1000);
    // Seven does not divide 16, so row borders fall inside the pieces: the first row takes 7 + 7 +
    // 2 bytes. The min cuts the last piece to the 3 bytes left after 77, since subspan must not
    // reach past the end.
    for (std::size_t at = 0; at < bytes.size(); at += 7)
        split.add(std::span(bytes).subspan(at, std::min<std::size_t>(7, bytes.size() - at)));
    split.finish();
    const std::string zeros = "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00";
    EXPECT_EQ(whole.str(), "00001000  41 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |A...............|\n"
                           "00001010  " + zeros + "  |................|\n"
                           "*\n"
                           "00001040  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 7e  |...............~|\n");
    EXPECT_EQ(pieces.str(), whole.str());

    std::ostringstream folded;
    mvtool::HexDumper dumper(folded, 0);
    // Three equal rows: the first is printed, the two at 0x10 and 0x20 fold, and the closing
    // 00000030 is what tells the reader how long the data was.
    dumper.add(std::vector<uint8_t>(48, 0xff));
    dumper.finish();
    EXPECT_EQ(folded.str(), "00000000  ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |................|\n*\n00000030\n");
}

// Below a millisecond a rate would be noise: the time alone.
TEST(Text, RatesOnlyForTransfersOfAMillisecondOrMore)
{
    EXPECT_EQ(mvtool::timeAndRate(4, 0.0002), "0.200 ms");
    EXPECT_EQ(mvtool::timeAndRate(1000, 0.00099), "0.990 ms");
    // Rates are in decimal megabytes: 1000000 bytes in 0.5 s are 2000000 bytes per second, shown
    // as 2.0 MB/s.
    EXPECT_EQ(mvtool::timeAndRate(1000000, 0.5), "0.500 s (2.0 MB/s)");
}

TEST(Text, HexBytesInEveryNotation)
{
    const std::vector<uint8_t> expected{0xde, 0xad, 0xbe, 0xef};
    for (const char* text : {"deadbeef", "de ad be ef", "DE:AD:BE:EF", "de,ad,be,ef"})
        EXPECT_EQ(mvtool::parseHexBytes(text, "--hex"), expected) << text;
    // No digits at all is valid input and gives no bytes.
    EXPECT_TRUE(mvtool::parseHexBytes("", "--hex").empty());
}

TEST(Text, BadHexBytesNameTheOption)
{
    // In turn: an odd number of digits, a 0x prefix, a dash as separator, and a letter that is no
    // hex digit.
    for (const char* text : {"abc", "0xde", "de-ad", "g0"}) {
        try {
            mvtool::parseHexBytes(text, "--hex");
            ADD_FAILURE() << text << " was accepted";
        } catch (const mvtool::UsageError& error) {
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the message begins with the option name.
            EXPECT_EQ(std::string(error.what()).rfind("--hex: ", 0), 0u) << error.what();
        }
    }
}

TEST(Text, BoardStringsShowNoControlCharacters)
{
    const std::pair<std::string, std::string> cases[] = {
        {"rig 3", "rig 3"},
        {"a\x1b[31mb", "a\\x1b[31mb"},
        {"line\nnext\r\t", "line\\x0anext\\x0d\\x09"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays
        {"c1 \xc2\x9b", "c1 \\u009b"},                                  // a C1 control in UTF-8
        {"raw \x9b\xff", "raw \\x9b\\xff"},                               // not UTF-8
        {"cut \xe2\x82", "cut \\xe2\\x82"},                               // a sequence cut short
        {"long \xc0\xaf", "long \\xc0\\xaf"},                             // an overlong form
        {"half \xed\xa0\x80", "half \\xed\\xa0\\x80"},                   // a surrogate
    };
    for (const auto& [bytes, shown] : cases)
        EXPECT_EQ(mvtool::shownText(bytes), shown) << shown;
}

TEST(Text, JsonIsEscapedAsciiEvenForBytesThatAreNotUtf8)
{
    const auto written = [](const std::string& text) {
        std::ostringstream out;
        mvtool::writeJson(out, mvtool::Json{{"serial", text}});
        return out.str();
    };
    EXPECT_EQ(written("say \"hi\" \\ now"), "{\"serial\":\"say \\\"hi\\\" \\\\ now\"}\n");
    // The explicit length takes in the four characters, control byte included, and leaves out the
    // terminator.
    EXPECT_EQ(written(std::string("a\nb\x01", 4)), "{\"serial\":\"a\\nb\\u0001\"}\n");
    // A serial of erased flash (0xFF) and a UTF-8 letter.
    EXPECT_EQ(written("MV\xff\xff \xc3\xa9"), "{\"serial\":\"MV\\ufffd\\ufffd \\u00e9\"}\n");
}

} // namespace
