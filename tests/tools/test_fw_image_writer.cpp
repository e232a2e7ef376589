// make-fw-image's writer: what it builds, the library's parser accepts as
// written, word for word.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fw_image_writer.h"
#include "fx3image.h"
#include "tool.h"

namespace {

using mvtool::buildFwImage;
using mvtool::FwSection;

TEST(FwImageWriter, SectionsAndEntryRoundTrip)
{
    // Both sections are whole words long, 8 and 4 bytes, so they come back without padding. The
    // entry lies inside the first section, not at its start.
    const std::vector<FwSection> sections{{0x40000000, {1, 2, 3, 4, 5, 6, 7, 8}}, {0x40010000, {0xff, 0xee, 0xdd, 0xcc}}};
    const Fx3Image image = parseFx3Image(buildFwImage(sections, 0x40000004));
    EXPECT_EQ(image.entryAddress, 0x40000004u);
    ASSERT_EQ(image.sections.size(), 2u);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(image.sections[i].address, sections[i].address);
        EXPECT_EQ(image.sections[i].data, sections[i].data);
    }
}

TEST(FwImageWriter, PartWordsArePaddedWithZeros)
{
    // Five bytes fill one word and a quarter of the next, so three zeros follow to make 8.
    const Fx3Image image = parseFx3Image(buildFwImage({{0x100, {9, 8, 7, 6, 5}}}, 0x100));
    ASSERT_EQ(image.sections.size(), 1u);
    EXPECT_EQ(image.sections[0].data, (std::vector<uint8_t>{9, 8, 7, 6, 5, 0, 0, 0}));
}

TEST(FwImageWriter, ChecksumWrapsAround)
{
    // Two words of 0xffffffff sum to 0xfffffffe modulo 2^32.
    const auto bytes = buildFwImage({{0, std::vector<uint8_t>(8, 0xff)}}, 0);
    EXPECT_EQ(parseFx3Image(bytes).sections[0].data.size(), 8u);
    // The checksum is the last word of the image, low byte first, so 0xfffffffe reads fe ff ff ff.
    const std::vector<uint8_t> checksum(bytes.end() - 4, bytes.end());
    EXPECT_EQ(checksum, (std::vector<uint8_t>{0xfe, 0xff, 0xff, 0xff}));
}

// A request the writer must refuse, with the whole message expected. The third member of a section
// is the text by which the message names it.
struct BadImage {
    const char* name;
    std::vector<FwSection> sections;
    uint32_t entry;
    const char* message;
};

class FwImageChecks : public testing::TestWithParam<BadImage> {};

TEST_P(FwImageChecks, AreRefusedNamingTheCause)
{
    try {
        buildFwImage(GetParam().sections, GetParam().entry);
        // Reached when nothing was thrown. An exception of another type is not caught here, and
        // GoogleTest reports it as a failure of the test.
        ADD_FAILURE() << "an image was built";
    } catch (const mvtool::UsageError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

const std::vector<uint8_t> word{1, 2, 3, 4};

// The rows sit close to the limits. Section A's 0x101 bytes reach 0x40000100, where B starts; B is
// given first, yet the message names A first, the lower address. 0xfffffffc plus 5 bytes passes
// 2^32 by one. Four bytes at 0x40000000 end at 0x40000003, so the entry 0x40000004 is the first
// address outside.
INSTANTIATE_TEST_SUITE_P(
    FwImageWriter, FwImageChecks,
    testing::Values(
        BadImage{"NoSection", {}, 0x40000000, "--section: none given; the image needs at least one"},
        BadImage{"EmptySection", {{0x40000000, {}, "0x40000000:empty.bin"}}, 0x40000000,
                 "--section 0x40000000:empty.bin: the section is empty"},
        BadImage{"Unaligned", {{0x40000002, word, "0x40000002:a.bin"}}, 0x40000002,
                 "--section 0x40000002:a.bin: the address is not a multiple of 4"},
        BadImage{"Overlapping", {{0x40000100, word, "B"}, {0x40000000, std::vector<uint8_t>(0x101), "A"}}, 0x40000000,
                 "--section A and --section B: the sections overlap"},
        BadImage{"PastFourGiB", {{0xfffffffc, std::vector<uint8_t>(5), "0xfffffffc:x"}}, 0xfffffffc,
                 "--section 0xfffffffc:x: the section runs past the end of the 32-bit address space"},
        BadImage{"EntryOutside", {{0x40000000, word, "0x40000000:a.bin"}}, 0x40000004,
                 "--entry 0x40000004: the entry address is outside every section"}),
    [](const testing::TestParamInfo<BadImage>& info) { return std::string(info.param.name); });

TEST(FwImageWriter, SectionsThatTouchAndAnEntryInTheLastWordAreFine)
{
    // The accepted side of the same limits: 5 bytes at 0x100 are padded to 8 and end just before
    // 0x108, four bytes at 0xfffffffc end exactly at 2^32, and 0x10b is the last byte of the
    // middle section. The entry need not be a multiple of 4.
    const Fx3Image image =
        parseFx3Image(buildFwImage({{0x100, std::vector<uint8_t>(5)}, {0x108, word}, {0xfffffffc, word}}, 0x10b));
    EXPECT_EQ(image.sections.size(), 3u);
    EXPECT_EQ(image.entryAddress, 0x10bu);
}

} // namespace
