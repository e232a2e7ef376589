// A board on a USB 2.0 port (High-Speed, 512-byte bulk packets): the library's
// block, register and FPGA paths work on it unchanged.
#include "board_test.h"

namespace {

// Opens one simulated board set to High-Speed and runs a large block, a register and an FPGA
// design through the exported calls in turn. Each result is compared with what was sent, the
// design through the board's own record.
class HighSpeed : public BoardTest {};

TEST_F(HighSpeed, BlocksRegistersAndTheFpgaWorkOnAUsb2Link)
{
    mvsim::BoardConfig config = mvsim::BoardConfig::withSerial("MVTEST0");
    config.highSpeed = true;
    addBoard(config);
    ASSERT_EQ(MvInit(), 0);
    int count = 0, h = 0;
    ASSERT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(MvOpen(0, &h), 0);

    // 300000 is no multiple of 512: 585 full packets leave 480 bytes, so the transfer ends in a
    // short packet.
    std::vector<uint8_t> block(300000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(MvWriteBlock(h, 0x2000, block.data(), static_cast<int>(block.size()), 0), 0);
    std::vector<uint8_t> back(block.size());
    ASSERT_EQ(MvReadBlock(h, 0x2000, back.data(), static_cast<int>(back.size()), 0), 0);
    EXPECT_EQ(back, block);

    ASSERT_EQ(MvWriteRegister(h, 0x10, 0xfeed), 0);
    uint32_t value = 0;
    ASSERT_EQ(MvReadRegister(h, 0x10, &value), 0);
    EXPECT_EQ(value, 0xfeedu);

    std::vector<uint8_t> design(50000, 0xa5);
    EXPECT_EQ(text(MvProgramFpgaFromMemory(h, design.data(), static_cast<int>(design.size()), 0)), "");
    const auto configured = board(0).lastDesign();
    // The board's record also holds the fill, so it may be longer; this check keeps std::equal
    // within it.
    ASSERT_GE(configured.size(), design.size());
    EXPECT_TRUE(std::equal(design.begin(), design.end(), configured.begin()));
}

} // namespace
