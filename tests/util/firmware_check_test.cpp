// MvuLoadFirmware checks an image before it touches a board: make-fw-image's
// rules, the FX3's RAM, and a cap on the file it reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "board.h"
#include "boot_image.h"
#include "morvane-util.h"
#include "private_dir.h"
#include "virtual_board_test.h"

namespace {

struct RefusedImage {
    const char* name;
    std::vector<uint8_t> image;
    const char* cause;
};

class FirmwareCheck : public mvsim::VirtualBoardTest, public testing::WithParamInterface<RefusedImage> {
protected:
    void SetUp() override
    {
        mvsim::VirtualBoardTest::SetUp();
        addBoard(mvsim::BoardConfig::bootloaderBoard());
    }
    void write(const std::vector<uint8_t>& image)
    {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                     static_cast<std::streamsize>(image.size()));
    }
    int load(unsigned flags)
    {
        return MvuLoadFirmwareWithFlags(mvsim::DefaultVendorId, mvsim::BootloaderProductId, 0, path_.c_str(),
                                        mvsim::DefaultVendorId, mvsim::DefaultProductId, 0, flags, nullptr);
    }

    testsupport::PrivateDir folder_;
    std::string path_ = folder_.file("firmware.img");
};

const std::vector<uint32_t> four = words(4, 1);

INSTANTIATE_TEST_SUITE_P(
    Images, FirmwareCheck,
    testing::Values(
        RefusedImage{"NoSection", ImageWriter().finish(0x40000000), "the image has no section"},
        RefusedImage{"EntryOutside", ImageWriter().section(0x40000000, four).finish(0x40000010),
                     "entry 0x40000010: the entry address is outside every section"},
        RefusedImage{"Unaligned", ImageWriter().section(0x40000002, four).finish(0x40000002),
                     "section 1 at 0x40000002: the address is not a multiple of 4"},
        RefusedImage{"Overlapping",
                     ImageWriter().section(0x40000008, four).section(0x40000000, four).finish(0x40000000),
                     "section 2 at 0x40000000 and section 1 at 0x40000008: the sections overlap"},
        RefusedImage{"PastFourGiB", ImageWriter().section(0xfffffff8, four).finish(0xfffffff8),
                     "section 1 at 0xfffffff8: the section runs past the end of the 32-bit address space"},
        RefusedImage{"LargerThanTheRam",
                     ImageWriter().section(0x40000000, words(128 * 1024 + 1, 2)).finish(0x40000000),
                     "the sections hold 524292 bytes, more than the FX3's 512 KiB (524288 bytes) of RAM"}),
    [](const testing::TestParamInfo<RefusedImage>& info) { return std::string(info.param.name); });

TEST_P(FirmwareCheck, IsRefusedWithItsCauseBeforeTheBoardIsTouchedAndSentWhenForced)
{
    write(GetParam().image);
    EXPECT_EQ(load(0), MVU_ERROR);
    EXPECT_EQ(std::string(MvuLastErrorText()), std::string(GetParam().cause) + "; a forced load sends it anyway");
    EXPECT_EQ(board(0).counters().claims, 0u);
    EXPECT_FALSE(testbed().firmwareStart(0));

    EXPECT_EQ(load(MVU_FIRMWARE_FORCE), MVU_OK) << MvuLastErrorText();
    EXPECT_TRUE(testbed().firmwareStart(0));
}

class FirmwareFile : public FirmwareCheck {};

// A file that starts as an image but is far larger than any is refused from
// its size: the load returns at once, having read none of it.
TEST_F(FirmwareFile, LargerThanAnyImageIsRefusedUnreadEvenWhenForced)
{
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "CY", 2), 2);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0); // sparse: no gigabyte on the disk
        ::close(fd);
    }
    for (const unsigned flags : {0u, MVU_FIRMWARE_FORCE}) {
        EXPECT_EQ(load(flags), MVU_ERROR);
        EXPECT_STREQ(MvuLastErrorText(),
                     "the file holds 1073741824 bytes, more than the 1048576 of any boot image for the FX3's 512 KiB "
                     "of RAM");
    }
    EXPECT_EQ(board(0).counters().claims, 0u);
}

TEST_F(FirmwareFile, UnknownFlagsAreRefused)
{
    write(ImageWriter().section(0x40000000, four).finish(0x40000000));
    EXPECT_EQ(load(2), MVU_ERROR);
    EXPECT_STREQ(MvuLastErrorText(), "MvuLoadFirmwareWithFlags: flags other than MVU_FIRMWARE_FORCE");
    EXPECT_EQ(load(0), MVU_OK) << MvuLastErrorText();
}

} // namespace
