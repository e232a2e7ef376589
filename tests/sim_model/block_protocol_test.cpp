// The block protocol on bulk OUT 0x02 / bulk IN 0x86.

#include "board_test_util.h"

namespace mvsim::test {
namespace {

// What a read of data should return: 10000 bytes become 16384, the last 6384 of them 0.
// writeCommand() fills with 0x5a instead, so fill echoed from the write would show up as a
// mismatch.
std::vector<uint8_t> expectedAnswer(const std::vector<uint8_t>& data)
{
    auto out = data;
    out.resize(padded(data.size()), 0); // fill after the data reads 0
    return out;
}

// A write then a read-back, the whole stream cut into pieces of one size.
class SplitStream : public ::testing::TestWithParam<std::size_t> {};

// The parameter sets both the size of the OUT pieces and the size asked for by each IN transfer.
// The stream is 32768 bytes: a write header, 16384 bytes of padded data and a read header.
TEST_P(SplitStream, WriteThenReadBackSurvivesAnyCut)
{
    Board board;
    const auto data = pattern(10000);
    auto stream = writeCommand(0x1234, data);
    append(stream, readCommand(0x1234, 10000));
    send(board, stream, GetParam());

    EXPECT_EQ(receive(board, padded(10000), GetParam()), expectedAnswer(data));
    const auto commands = board.blockCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(commands[0].write);
    EXPECT_FALSE(commands[1].write);
    EXPECT_EQ(commands[1].address, 0x1234u);
    EXPECT_EQ(commands[1].length, 10000u);
    EXPECT_EQ(board.counters().headerDataViolations, 0u);
    // Pending means that no byte is left beyond the padded answer.
    EXPECT_EQ(bulkIn(board, 1).status, UsbStatus::Pending);
}

// 1 and 3 cut inside the header words, 8191 and 8193 fall just before and just after a packet's
// end, and 2^24 exceeds the stream, so everything goes in one transfer.
INSTANTIATE_TEST_SUITE_P(Pieces, SplitStream, ::testing::Values(1, 3, 8191, 8193, 12345, 1u << 24));

TEST(BlockProtocol, HeaderFieldsDecodeFromLittleEndianWords)
{
    Board board;
    // The control word is 0xd5000010: bits 31 and 30 are the flags, 0x15 sits in bits 24 to 29,
    // and the length must come out as 16 from the low 24 bits alone.
    const uint32_t control = WriteBit | IncrementBit | (0x15u << 24) | 16; // reserved bits set: recorded only
    auto stream = header(control, 0xa1b2c3d4);
    // Even a 16-byte write occupies one whole 8192-byte unit after its header.
    append(stream, std::vector<uint8_t>(8192, 0));
    send(board, stream);
    const auto c = board.blockCommands().at(0);
    EXPECT_EQ(c.control, control);
    EXPECT_EQ(c.address, 0xa1b2c3d4u);
    EXPECT_EQ(c.length, 16u);
    EXPECT_TRUE(c.write);
    EXPECT_TRUE(c.incrementing);
}

TEST(BlockProtocol, SeveralCommandsInOneCall)
{
    Board board;
    // Padding makes the data 8192 and 24576 bytes long, so the later headers start at offsets
    // 16384 and 49152. A parser that skipped only the unpadded length would read fill as a header.
    const auto a = pattern(100, 3), b = pattern(20000, 9);
    auto stream = writeCommand(0, a);
    append(stream, writeCommand(0x100000, b));
    append(stream, readCommand(0x100000, 20000));
    send(board, stream);
    EXPECT_EQ(board.blockCommands().size(), 3u);
    EXPECT_EQ(board.readMemory(0, 100), a);
    EXPECT_EQ(receive(board, padded(20000), 1 << 20), expectedAnswer(b));
}

// Data lengths at the edges of the 8192-byte unit: the answer is L' long and
// a following command still parses (so exactly L' write bytes were consumed).
class Lengths : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Lengths, DataIsPaddedToWholeUnits)
{
    const uint32_t length = GetParam();
    Board board;
    const auto data = pattern(length);
    auto stream = writeCommand(0x40, data);
    append(stream, readCommand(0x40, length));
    send(board, stream);
    ASSERT_EQ(board.blockCommands().size(), 2u);
    // An IN transfer longer than L' takes all of it in full packets and waits
    // for more until the host gives it up; a 0-byte read's zero-length packet
    // ends it at once.
    std::vector<uint8_t> buffer(padded(length) + 8192);
    std::size_t actual = 0;
    const UsbStatus status = board.bulkIn(BulkInEndpoint, buffer, actual);
    EXPECT_EQ(status, length == 0 ? UsbStatus::Ok : UsbStatus::Pending);
    buffer.resize(length == 0 ? actual : board.discarded(BulkInEndpoint));
    EXPECT_EQ(buffer, expectedAnswer(data));
    EXPECT_EQ(bulkIn(board, 8192).status, UsbStatus::Pending);
}

INSTANTIATE_TEST_SUITE_P(Edges, Lengths, ::testing::Values(0u, 1u, 8192u, 8193u, 0xffffffu));

TEST(BlockProtocol, FixedAddressWriteKeepsLastWordAndReadRepeatsIt)
{
    Board board;
    const std::vector<uint8_t> words{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Three words go to one address, each replacing the one before, so 9 to 12 remain and the next
    // word stays 0.
    send(board, writeCommand(0x2000, words, false));
    EXPECT_EQ(board.readMemory(0x2000, 8), (std::vector<uint8_t>{9, 10, 11, 12, 0, 0, 0, 0}));

    send(board, readCommand(0x2000, 10, false));
    // The second piece starts at offset 3 of the answer, so it must begin with 12, the word's last
    // byte, and not start again at 9.
    auto answer = receive(board, 8192, 3); // odd pieces: the lane order must follow the offset
    answer.resize(12);
    EXPECT_EQ(answer, (std::vector<uint8_t>{9, 10, 11, 12, 9, 10, 11, 12, 9, 10, 0, 0}));
}

TEST(BlockProtocol, AddressesWrapAtFourGigabytes)
{
    Board board;
    const auto data = pattern(32);
    // 16 bytes fit below 2^32, and the other 16 continue at address 0.
    send(board, writeCommand(0xfffffff0, data));
    EXPECT_EQ(board.readMemory(0xfffffff0, 16), std::vector<uint8_t>(data.begin(), data.begin() + 16));
    EXPECT_EQ(board.readMemory(0, 16), std::vector<uint8_t>(data.begin() + 16, data.end()));
}

// One command at a time: a header while an answer is partly unread ends that
// answer and halts bulk IN, so no IN hands its rest or the new answer over as
// if it were the data asked for; clearing the halt empties the endpoint.
TEST(BlockProtocol, HeaderWhileAnswerUnreadEndsItHaltsInAndCounts)
{
    Board board;
    board.writeMemory(0, pattern(8192, 1));
    board.writeMemory(0x10000, pattern(8192, 2));
    send(board, readCommand(0, 8192));
    EXPECT_EQ(bulkIn(board, 1024).data.size(), 1024u);
    send(board, readCommand(0x10000, 8192));
    EXPECT_EQ(board.counters().headerDataViolations, 1u);
    EXPECT_EQ(bulkIn(board, 8192).status, UsbStatus::Stall);
    ASSERT_EQ(board.clearHalt(BulkInEndpoint), UsbStatus::Ok);
    EXPECT_EQ(bulkIn(board, 8192).status, UsbStatus::Pending) << "the new answer went with the halt";
    send(board, readCommand(0x10000, 8192));
    EXPECT_EQ(receive(board, 8192, 8192), pattern(8192, 2));
    EXPECT_EQ(board.counters().headerDataViolations, 1u);
}

TEST(BlockProtocol, ResetAndClearHaltFlushHalfDoneTransfers)
{
    Board board;
    const auto half = readCommand(0, 8192);
    // Only a piece of a header packet. If it outlived the reset, the next packet would be joined
    // to it and all later boundaries would be off by 100 bytes.
    send(board, std::span(half).first(100));
    ASSERT_EQ(board.reset(), UsbStatus::Ok);
    send(board, readCommand(0, 8192)); // parses from a fresh start
    ASSERT_EQ(board.blockCommands().size(), 1u);

    // Clearing the halt on bulk IN discards the answer waiting there. The read sent next therefore
    // finds nothing unread and counts no violation.
    ASSERT_EQ(board.clearHalt(BulkInEndpoint), UsbStatus::Ok);
    EXPECT_EQ(bulkIn(board, 8192).status, UsbStatus::Pending);

    send(board, readCommand(0, 8192));
    ASSERT_EQ(board.reset(), UsbStatus::Ok);
    EXPECT_EQ(bulkIn(board, 8192).status, UsbStatus::Pending);
    EXPECT_EQ(board.counters().headerDataViolations, 0u);
}

TEST(BlockProtocol, PendingPollsAreNotRecorded)
{
    Board board;
    // A host may poll many times before data is there; such polls must leave both the counters and
    // the event record untouched.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(bulkIn(board, 512).status, UsbStatus::Pending);
    EXPECT_EQ(board.counters().bulkInTransfers, 0u);
    EXPECT_TRUE(board.events().empty());
}

TEST(BlockProtocol, WrongEndpointStalls)
{
    Board board;
    // The buffer is a full packet and its zeros would decode as a 0-byte read, so an empty command
    // list shows that the refused bytes never reached the parser.
    std::vector<uint8_t> buffer(8192);
    std::size_t actual = 0;
    EXPECT_EQ(board.bulkOut(0x04, buffer, actual), UsbStatus::Stall);
    EXPECT_EQ(board.bulkIn(0x82, buffer, actual), UsbStatus::Stall);
    EXPECT_TRUE(board.blockCommands().empty());
}

// The largest block both ways; its speed is measured by bench/usb_throughput.
TEST(BlockProtocol, LargestBlockRoundTripIsExact)
{
    constexpr uint32_t size = 16u << 20;
    Board board;
    const auto data = pattern(size);
    // The data is one byte short of 16 MiB, the most a 24-bit length can express; padding brings
    // the transfer back to 16 MiB, which leaves exactly one fill byte in the answer.
    send(board, writeCommand(0x01000000, std::span(data).first(0xffffff))); // L is 24 bits
    send(board, readCommand(0x01000000, 0xffffff));
    const auto answer = bulkIn(board, size);
    ASSERT_EQ(answer.data.size(), size);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0xffffff, answer.data.begin()));
    EXPECT_EQ(answer.data.back(), 0); // the fill after the data
}

TEST(BlockProtocol, RecordsTransfersAndCapsEventData)
{
    Board board;
    const auto data = pattern(200000);
    send(board, writeCommand(0, data));
    const auto events = board.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Kind::BulkOut);
    // 200000 bytes pad to 25 units, 204800 bytes, and the header adds 8192: 212992 in all. The
    // event keeps that true size although its copy of the data stops at 65536 bytes.
    EXPECT_EQ(events[0].actual, padded(200000) + 8192);
    EXPECT_EQ(events[0].data.size(), 64u * 1024);
    EXPECT_EQ(board.counters().bulkOutBytes, padded(200000) + 8192);

    // Clears events, commands and counters together, but not the board's memory.
    board.clearRecord();
    EXPECT_TRUE(board.events().empty());
    EXPECT_TRUE(board.blockCommands().empty());
    EXPECT_EQ(board.counters().bulkOutTransfers, 0u);
    EXPECT_EQ(board.readMemory(0, 16), std::vector<uint8_t>(data.begin(), data.begin() + 16)); // memory stays
}

TEST(BlockProtocol, EventRecordKeepsTheNewest)
{
    Board board;
    // The requested length alternates between 4 and 5, so the last event can be told from its
    // neighbour: i = 4999 asks for 5. The 904 oldest events are gone, while the counter still
    // includes them.
    for (uint16_t i = 0; i < 5000; ++i)
        vendorIn(board, 2, 4, 4 + (i % 2));
    const auto events = board.events();
    EXPECT_EQ(events.size(), 4096u);
    EXPECT_EQ(events.back().setup.length, 4 + (4999 % 2));
    EXPECT_EQ(board.counters().controlTransfers, 5000u);
}

} // namespace
} // namespace mvsim::test
