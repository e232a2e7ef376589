// Block and register transfers: what reaches the board, byte for byte, and
// data round trips through its address space.
#include <cstring>
#include <random>

#include "board_test.h"
#include "fx3device.h"
#include "libusb10.h"

namespace {

using Kind = mvsim::Event::Kind;

// The same size and seed give the same bytes, so a test can call this again for the expected data
// instead of keeping a copy. A longer pattern starts with the bytes of a shorter one of the same
// seed.
std::vector<uint8_t> pattern(std::size_t n, unsigned seed)
{
    std::vector<uint8_t> bytes(n);
    std::mt19937 random(seed);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Clamped to the recorded data, so a short transfer gives a shorter vector and fails the
// comparison instead of reading past the end.
std::vector<uint8_t> head(const mvsim::Event& e, std::size_t n = 8)
{
    return {e.data.begin(), e.data.begin() + static_cast<std::ptrdiff_t>(std::min(n, e.data.size()))};
}

class BlockTransfers : public BoardTest {};

TEST_F(BlockTransfers, ReadOf100BytesSendsOneHeaderAndReadsOnePacket)
{
    const int h = openOne();
    board(0).writeMemory(0x1000, pattern(100, 1));
    std::vector<uint8_t> got(100);
    ASSERT_EQ(MvReadBlock(h, 0x1000, got.data(), 100, 0), 0);
    EXPECT_EQ(got, pattern(100, 1));

    const auto events = board(0).events();
    const auto out = completed(events, Kind::BulkOut);
    const auto in = completed(events, Kind::BulkIn);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(out[0].length, 8192u);
    // Two little-endian words: control 0x40000064 (length 100 = 0x64, bit 30 set, bit 31 clear for
    // a read), then address 0x1000.
    EXPECT_EQ(head(out[0]), (std::vector<uint8_t>{0x64, 0x00, 0x00, 0x40, 0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(in[0].length, 8192u);
    EXPECT_EQ(in[0].actual, 8192u);
}

TEST_F(BlockTransfers, WriteOf10000BytesIsOneTransferOfThreePackets)
{
    const int h = openOne();
    const auto data = pattern(10000, 2);
    ASSERT_EQ(MvWriteBlock(h, 0x2000, const_cast<uint8_t*>(data.data()), 10000, 1), 0);

    const auto out = completed(board(0).events(), Kind::BulkOut);
    ASSERT_EQ(out.size(), 1u);
    // One header packet plus two for the data, since 10000 bytes do not fit in one: 3 * 8192 =
    // 24576.
    EXPECT_EQ(out[0].length, 24576u);
    // 10000 is 0x2710. The top byte is 0x80, not 0xC0, because flags 1 clears bit 30 and leaves
    // only the write bit.
    EXPECT_EQ(head(out[0]), (std::vector<uint8_t>{0x10, 0x27, 0x00, 0x80, 0x00, 0x20, 0x00, 0x00}));
    // The header packet and the payload, 8192 + 10000; std::equal below would run past the record
    // if it were shorter.
    ASSERT_GE(out[0].data.size(), 18192u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out[0].data.begin() + 8192));
    EXPECT_TRUE(completed(board(0).events(), Kind::BulkIn).empty());
}

TEST_F(BlockTransfers, RegisterWriteAndRead)
{
    const int h = openOne();
    ASSERT_EQ(MvWriteRegister(h, 0x10, 0xAABBCCDD), 0);
    auto out = completed(board(0).events(), Kind::BulkOut);
    ASSERT_EQ(out.size(), 1u);
    // Even a 4-byte value takes a whole data packet after the header packet.
    EXPECT_EQ(out[0].length, 16384u);
    EXPECT_EQ(head(out[0]), (std::vector<uint8_t>{0x04, 0x00, 0x00, 0xC0, 0x10, 0x00, 0x00, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(out[0].data.begin() + 8192, out[0].data.begin() + 8196),
              (std::vector<uint8_t>{0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(board(0).readMemory(0x10, 4), (std::vector<uint8_t>{0xDD, 0xCC, 0xBB, 0xAA}));

    // Drops the write's events, so that the counts and the at(0) lookups below see the read alone.
    board(0).clearRecord();
    uint32_t value = 0;
    ASSERT_EQ(MvReadRegister(h, 0x10, &value), 0);
    EXPECT_EQ(value, 0xAABBCCDDu);
    const auto commands = board(0).blockCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].control, 0x40000004u);
    EXPECT_EQ(commands[0].address, 0x10u);
    EXPECT_EQ(completed(board(0).events(), Kind::BulkOut).at(0).length, 8192u);
    EXPECT_EQ(completed(board(0).events(), Kind::BulkIn).at(0).length, 8192u);
}

TEST_F(BlockTransfers, OnlyFlagsBitZeroClearsBit30)
{
    const int h = openOne();
    uint8_t data[4] = {};
    // 2 has bit 0 clear and still increments; -1 has every bit set and so does not.
    for (int flags : {0, 1, 2, 3, -1})
        ASSERT_EQ(MvWriteBlock(h, 0, data, 4, flags), 0);
    const auto commands = board(0).blockCommands();
    ASSERT_EQ(commands.size(), 5u);
    const bool incrementing[] = {true, false, true, false, false};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(commands[i].incrementing, incrementing[i]) << i;
        // The top two bits together: 3 is a write with bit 30 set, 2 a write with it clear.
        EXPECT_EQ(commands[i].control >> 30, incrementing[i] ? 3u : 2u) << i;
    }
}

TEST_F(BlockTransfers, LengthsAtThePacketAndSizeLimits)
{
    const int h = openOne();
    struct Case {
        int length;
        std::size_t inBytes; // bytes the board sends for the read
    };
    // The board sends whole packets: nothing for length 0, two packets for 8193, and 2048 packets
    // (0x1000000 bytes) for 0xFFFFFF.
    for (const Case& c : {Case{0, 0}, Case{8192, 8192}, Case{8193, 16384}, Case{0xFFFFFF, 0x1000000}}) {
        board(0).clearRecord();
        // The extra byte is a guard behind the requested length; it also keeps the pointer valid
        // for length 0.
        std::vector<uint8_t> data(static_cast<std::size_t>(c.length) + 1, 0x5A);
        ASSERT_EQ(MvReadBlock(h, 0x100, data.data(), c.length, 0), 0) << c.length;
        EXPECT_EQ(data.back(), 0x5A) << "wrote past the length " << c.length;
        std::size_t in = 0;
        for (const auto& e : completed(board(0).events(), Kind::BulkIn))
            in += e.actual;
        EXPECT_EQ(in, c.inBytes) << c.length;
        ASSERT_EQ(board(0).blockCommands().size(), 1u);
        EXPECT_EQ(board(0).blockCommands()[0].length, static_cast<uint32_t>(c.length));
    }

    // One byte more than the largest length accepted above: both calls must fail before anything
    // reaches the bus.
    board(0).clearRecord();
    std::vector<uint8_t> big(0x1000000);
    EXPECT_EQ(message(MvReadBlock(h, 0, big.data(), 0x1000000, 0)), "Packet size too large.");
    EXPECT_EQ(message(MvWriteBlock(h, 0, big.data(), 0x1000000, 0)), "Packet size too large.");
    EXPECT_TRUE(board(0).events().empty());
}

TEST_F(BlockTransfers, RoundTripsAtOddSizesAndOffsets)
{
    const int h = openOne();
    unsigned seed = 10;
    // From 0xFFFFF000 only 4096 bytes are left below 2^32, so the lengths from 8191 up run past
    // the end of the address space.
    for (uint32_t address : {0x0u, 0x3u, 0x1FFFu, 0xFFFFF000u})
        for (int length : {1, 3, 4095, 8191, 8192, 8193, 70001}) {
            // A new seed each time, so data left by an earlier round cannot pass for this one's.
            const auto data = pattern(static_cast<std::size_t>(length), ++seed);
            ASSERT_EQ(MvWriteBlock(h, address, const_cast<uint8_t*>(data.data()), length, 0), 0);
            std::vector<uint8_t> back(data.size());
            ASSERT_EQ(MvReadBlock(h, address, back.data(), length, 0), 0);
            EXPECT_EQ(back, data) << std::hex << address << " " << std::dec << length;
            // Looks at the board's memory directly: a write and a read that were wrong in the same
            // way would still agree with each other.
            EXPECT_EQ(board(0).readMemory(address, data.size()), data);
        }
}

// Through the exported classes, to see the board object's own buffer.
TEST_F(BlockTransfers, WholePacketReadsLandStraightInTheCallersMemory)
{
    addBoard();
    UsbDevice::init();
    auto devices = UsbDevice::enumerate();
    ASSERT_EQ(devices.size(), 1u);
    devices[0]->open();
    {
        // The inner scope destroys fx3 before the device list is cleared and the library is shut
        // down.
        Fx3Device fx3(devices[0]);
        board(0).writeMemory(0, pattern(3 * 8192, 3));

        std::vector<uint8_t> got(2 * 8192);
        fx3.readBlock(0, got.data(), got.size(), 0);
        EXPECT_EQ(fx3.buffer.size(), 8192u); // the header packet only
        EXPECT_TRUE(std::equal(got.begin(), got.end(), pattern(3 * 8192, 3).begin()));

        std::vector<uint8_t> odd(8193);
        fx3.readBlock(0, odd.data(), odd.size(), 0);
        // The second packet holds just one wanted byte and would overrun the caller's 8193 bytes,
        // so here the buffer grows to two packets.
        EXPECT_EQ(fx3.buffer.size(), 16384u);
        EXPECT_TRUE(std::equal(odd.begin(), odd.end(), pattern(3 * 8192, 3).begin()));
    }
    devices.clear();
    UsbDevice::deInit();
}

} // namespace
