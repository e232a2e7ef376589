// make-fw-image's writer: what it builds, the library's parser accepts as
// written, word for word.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fw_image_writer.h"
#include "fx3image.h"

namespace {

using mvtool::buildFwImage;
using mvtool::FwSection;

TEST(FwImageWriter, SectionsAndEntryRoundTrip)
{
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
    const Fx3Image image = parseFx3Image(buildFwImage({{0x100, {9, 8, 7, 6, 5}}}, 0x100));
    ASSERT_EQ(image.sections.size(), 1u);
    EXPECT_EQ(image.sections[0].data, (std::vector<uint8_t>{9, 8, 7, 6, 5, 0, 0, 0}));
}

TEST(FwImageWriter, ChecksumWrapsAround)
{
    // Two words of 0xffffffff sum to 0xfffffffe modulo 2^32.
    const auto bytes = buildFwImage({{0, std::vector<uint8_t>(8, 0xff)}}, 0);
    EXPECT_EQ(parseFx3Image(bytes).sections[0].data.size(), 8u);
    const std::vector<uint8_t> checksum(bytes.end() - 4, bytes.end());
    EXPECT_EQ(checksum, (std::vector<uint8_t>{0xfe, 0xff, 0xff, 0xff}));
}

TEST(FwImageWriter, EntryOnlyImage)
{
    const auto bytes = buildFwImage({}, 0x40000000);
    EXPECT_EQ(bytes.size(), 16u); // signature, end record, checksum
    EXPECT_EQ(bytes[0], 'C');
    EXPECT_EQ(bytes[1], 'Y');
    EXPECT_TRUE(parseFx3Image(bytes).sections.empty());
}

} // namespace
