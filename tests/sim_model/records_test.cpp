// Identity records: firmware version, serial, derivate, user id.
#include "board_test_util.h"

namespace mvsim::test {
namespace {

// The identity records are written through the configuration, the setters or vendor request 7, and
// read back through vendor requests 2 and 8. For request 8 the value picks the record: 16 the
// serial, 32 the derivate, 64 the user id. Expected replies are built here from the text followed
// by 0xff up to the size, so "SN42" at 16 becomes four characters and twelve 0xff bytes.
std::vector<uint8_t> record(const std::string& text, std::size_t size)
{
    auto r = bytes(text);
    r.resize(size, 0xff);
    return r;
}

TEST(Records, DefaultsAreFilledWith0xFF)
{
    Board board;
    EXPECT_EQ(vendorIn(board, 2, 4, 4).data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(vendorIn(board, 8, 16, 16).data, record("MV000001", 16));
    EXPECT_EQ(vendorIn(board, 8, 32, 32).data, record("\x01Virtual FX3 board", 32));
    EXPECT_EQ(vendorIn(board, 8, 64, 64).data, std::vector<uint8_t>(64, 0xff));
}

TEST(Records, ConfiguredPerBoardAndBySetters)
{
    Board board(BoardConfig::withSerial("SN42"));
    EXPECT_EQ(vendorIn(board, 8, 16, 16).data, record("SN42", 16));
    board.setSerial(bytes("XY"));
    // The literal is split because a hex escape swallows every hex digit after it, and a, b and c
    // are hex digits.
    board.setDerivate(bytes("\x07" "abc"));
    board.setFirmwareVersion({3, 2, 1, 0});
    EXPECT_EQ(vendorIn(board, 8, 16, 16).data, record("XY", 16));
    EXPECT_EQ(vendorIn(board, 8, 32, 32).data, record("\x07" "abc", 32));
    EXPECT_EQ(vendorIn(board, 2, 4, 4).data, (std::vector<uint8_t>{3, 2, 1, 0}));
    // 17 bytes is one more than the serial record holds; such a serial is refused, not cut.
    EXPECT_THROW(board.setSerial(std::vector<uint8_t>(17, 'a')), std::invalid_argument);
    EXPECT_THROW(BoardConfig::withSerial(std::string(17, 'a')), std::invalid_argument);
}

// The reply is min(length, record size) bytes.
TEST(Records, ReplyLengthFollowsTheRequest)
{
    Board board;
    // Five of the 32 bytes are asked for, so the reply is the leading 0x01 and "Virt" with no
    // padding.
    EXPECT_EQ(vendorIn(board, 8, 32, 5).data, record("\x01Virt", 5));
    EXPECT_EQ(vendorIn(board, 2, 4, 10).data.size(), 4u);
    EXPECT_EQ(vendorIn(board, 8, 16, 0).data.size(), 0u);
}

TEST(Records, UnknownRequestValueOrIndexStalls)
{
    struct Case {
        uint8_t request;
        uint16_t value, index;
    };
    // 48 is 16 + 32, so record values do not combine like flags. {8, 16, 1} differs from a valid
    // serial read only in its index.
    const Case cases[] = {{8, 8, 0}, {8, 48, 0}, {2, 0, 0}, {3, 0, 0}, {8, 16, 1}, {0xa0, 0, 0}};
    Board board;
    for (const auto& c : cases)
        EXPECT_EQ(vendorIn(board, c.request, c.value, 16, c.index).status, UsbStatus::Stall)
            << "request " << int(c.request) << " value " << c.value << " index " << c.index;
    EXPECT_EQ(vendorOut(board, 9, 0), UsbStatus::Stall);
}

TEST(Records, UserIdIsStoredWholeOnly)
{
    Board board;
    const auto id = pattern(64, 40);
    EXPECT_EQ(vendorOut(board, 7, 64, id), UsbStatus::Ok);
    EXPECT_EQ(vendorIn(board, 8, 64, 64).data, id);
    EXPECT_TRUE(std::equal(id.begin(), id.end(), board.userIdRecord().begin()));

    // One byte too few, then the right length under the wrong value. The read after both must
    // still return the first id, so a refused write leaves the record alone.
    EXPECT_EQ(vendorOut(board, 7, 64, pattern(63)), UsbStatus::Stall);
    EXPECT_EQ(vendorOut(board, 7, 32, pattern(64)), UsbStatus::Stall);
    EXPECT_EQ(vendorIn(board, 8, 64, 64).data, id);

    // Unlike request 7, the setter takes a short id and the record is filled up with 0xff.
    board.setUserIdRecord(bytes("me"));
    EXPECT_EQ(vendorIn(board, 8, 64, 64).data, record("me", 64));
}

} // namespace
} // namespace mvsim::test
