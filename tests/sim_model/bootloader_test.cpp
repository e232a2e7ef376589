// The FX3 boot-loader personality: request 0xA0 only.
#include "board_test_util.h"

namespace mvsim::test {
namespace {

constexpr uint8_t BootRam = 0xa0;

TEST(Bootloader, RamWritesReadBackAtValueAndIndex)
{
    // The bootloader configuration is what makes request 0xA0 answer; a default-constructed board
    // stalls it.
    Board board(BoardConfig::bootloaderBoard());
    const auto image = pattern(4096, 11);
    // Index supplies the upper sixteen address bits and value the lower, so index 0x4000 with
    // value 0x1000 lands at 0x40001000.
    EXPECT_EQ(vendorOut(board, BootRam, 0x1000, image, 0x4000), UsbStatus::Ok);
    EXPECT_EQ(board.bootRam(0x40001000, 4096), image);
    // Value 0x1800 is 0x800 bytes past the start of the image, hence the slice from image offset
    // 0x800 to 0x810.
    EXPECT_EQ(vendorIn(board, BootRam, 0x1800, 16, 0x4000).data,
              std::vector<uint8_t>(image.begin() + 0x800, image.begin() + 0x810));
    EXPECT_EQ(vendorIn(board, BootRam, 0, 4, 0x5000).data, std::vector<uint8_t>(4, 0)); // unwritten
    // A write that carries data must leave the start address unset.
    EXPECT_FALSE(board.startAddress());
}

TEST(Bootloader, EmptyWriteRecordsTheStartAddress)
{
    Board board(BoardConfig::bootloaderBoard());
    EXPECT_EQ(vendorOut(board, BootRam, 0x0030, {}, 0x4000), UsbStatus::Ok);
    EXPECT_EQ(board.startAddress(), 0x40000030u);
}

TEST(Bootloader, EverythingElseStalls)
{
    Board board(BoardConfig::bootloaderBoard());
    EXPECT_EQ(vendorIn(board, 2, 4, 4).status, UsbStatus::Stall);
    EXPECT_EQ(vendorIn(board, 4, 0, 1).status, UsbStatus::Stall);
    EXPECT_EQ(vendorOut(board, 6, 0), UsbStatus::Stall);
    std::vector<uint8_t> buffer(8192);
    std::size_t actual = 0;
    // Bulk transfers stall as well, and neither may report a moved byte through actual.
    EXPECT_EQ(board.bulkOut(BulkOutEndpoint, buffer, actual), UsbStatus::Stall);
    EXPECT_EQ(board.bulkIn(BulkInEndpoint, buffer, actual), UsbStatus::Stall);
    EXPECT_EQ(actual, 0u);
}

TEST(Bootloader, NormalBoardRejectsRequestA0)
{
    Board board;
    EXPECT_EQ(vendorOut(board, BootRam, 0, pattern(8)), UsbStatus::Stall);
    // The stalled write must leave no trace, so boot RAM still reads as zeros.
    EXPECT_EQ(board.bootRam(0, 8), std::vector<uint8_t>(8, 0));
}

} // namespace
} // namespace mvsim::test
