// Bulk IN transfers packet by packet, as the FX3 sends an answer: a buffer
// that ends inside a packet overflows, a longer one waits for more, only a
// 0-byte read ends one with a zero-length packet, and a header that comes
// while an answer is unread halts bulk IN.

#include "board_test_util.h"

namespace mvsim::test {
namespace {

struct InTransfer {
    std::size_t asked;
    UsbStatus status;    // Pending: it waits, and the host discards it
    std::size_t actual;  // bytes it holds at its end
    std::size_t offset;  // where in the answers its bytes start
};

struct InCase {
    const char* name;
    bool highSpeed;
    std::vector<uint32_t> reads; // read headers sent before the IN transfers, each of this length at 0
    std::vector<InTransfer> transfers;
};

class InTransfers : public ::testing::TestWithParam<InCase> {};

TEST_P(InTransfers, EndAsTheEndpointSendsPackets)
{
    const InCase& c = GetParam();
    BoardConfig config;
    config.highSpeed = c.highSpeed;
    Board board(config);
    const auto memory = pattern(8192, 5);
    board.writeMemory(0, memory);
    for (const uint32_t length : c.reads)
        send(board, readCommand(0, length));
    for (const InTransfer& t : c.transfers) {
        SCOPED_TRACE(t.asked);
        std::vector<uint8_t> buffer(t.asked);
        std::size_t actual = 0;
        EXPECT_EQ(board.bulkIn(BulkInEndpoint, buffer, actual), t.status);
        if (t.status == UsbStatus::Pending)
            actual = board.discarded(BulkInEndpoint);
        ASSERT_EQ(actual, t.actual);
        ASSERT_LE(t.offset + actual, memory.size());
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(actual),
                               memory.begin() + static_cast<std::ptrdiff_t>(t.offset)));
    }
    EXPECT_EQ(bulkIn(board, 8192).status, c.reads.size() > 1 ? UsbStatus::Stall : UsbStatus::Pending)
        << "nothing is left of the answers";
}

INSTANTIATE_TEST_SUITE_P(
    Table, InTransfers,
    ::testing::Values(
        InCase{"ShorterThanAPacketOverflows", false, {8192},
               {{4, UsbStatus::Overflow, 4, 0}, {7168, UsbStatus::Ok, 7168, 1024}}},
        InCase{"EndingInsideTheSecondPacketOverflowsAtHighSpeed", true, {8192},
               {{1000, UsbStatus::Overflow, 1000, 0}, {7168, UsbStatus::Ok, 7168, 1024}}},
        InCase{"WholePacketsTakePartOfTheAnswer", false, {8192},
               {{4096, UsbStatus::Ok, 4096, 0}, {4096, UsbStatus::Ok, 4096, 4096}}},
        InCase{"LongerThanTheAnswerWaitsForItsTimeOut", false, {8192}, {{16384, UsbStatus::Pending, 8192, 0}}},
        InCase{"LongerThanTheAnswerWaitsAtHighSpeed", true, {8192}, {{8192 + 512, UsbStatus::Pending, 8192, 0}}},
        InCase{"ZeroByteReadEndsTheTransferWithAZeroLengthPacket", false, {0}, {{8192, UsbStatus::Ok, 0, 0}}},
        InCase{"ZeroLengthTransferAgainstDataOverflows", false, {8192},
               {{0, UsbStatus::Overflow, 0, 0}, {7168, UsbStatus::Ok, 7168, 1024}}},
        InCase{"TwoHeadersEndTheFirstAnswerAndHaltBulkIn", false, {8192, 8192}, {{8192, UsbStatus::Stall, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A transfer that waits for more takes the next answer too, as the packets
// arrive: what the host asked for, not what one command answered.
TEST(InTransfers, AWaitingTransferTakesTheNextAnswer)
{
    Board board;
    board.writeMemory(0, pattern(8192, 1));
    board.writeMemory(0x10000, pattern(8192, 2));
    send(board, readCommand(0, 8192));
    std::vector<uint8_t> buffer(16384);
    std::size_t actual = 0;
    ASSERT_EQ(board.bulkIn(BulkInEndpoint, buffer, actual), UsbStatus::Pending);
    send(board, readCommand(0x10000, 8192));
    ASSERT_EQ(board.bulkIn(BulkInEndpoint, buffer, actual), UsbStatus::Ok);
    EXPECT_EQ(actual, 16384u);
    auto expected = pattern(8192, 1);
    append(expected, pattern(8192, 2));
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(board.counters().headerDataViolations, 0u);
}

} // namespace
} // namespace mvsim::test
