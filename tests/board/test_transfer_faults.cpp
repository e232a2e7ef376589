// Failures on the bus as the library reports them, and the board working on
// after each.
#include <chrono>
#include <cstdint>
#include <vector>

#include "board_test.h"

namespace {

using mvsim::FaultKind;
using mvsim::FaultOp;

// Each test opens one simulated board, arms a fault rule on it and drives the library through its
// Mv calls. Those return 0 on success or an error id, which text() turns into the message to
// compare. The rule names the transfer stage to hit and how it fails, so the test picks a call
// that passes through that stage. Ordinary calls afterwards show whether the handle still works.
mvsim::FaultRule fault(FaultOp op, FaultKind kind)
{
    mvsim::FaultRule rule;
    rule.op = op;
    rule.kind = kind;
    return rule;
}

class TransferFaults : public BoardTest {
protected:
    // One board with two registers and a block of known data, its time-out
    // short.
    int openWithKnownData()
    {
        const int h = openOne();
        EXPECT_EQ(MvSetTimeout(h, 200), 0);
        EXPECT_EQ(MvWriteRegister(h, 0x20, 0xAAAA0001), 0);
        EXPECT_EQ(MvWriteRegister(h, 0x40, 0xBBBB0002), 0);
        EXPECT_EQ(MvWriteBlock(h, 0x10000, const_cast<uint8_t*>(block.data()), static_cast<int>(block.size()), 0), 0);
        return h;
    }

    // Reads of the known data, each of which must get its own.
    void expectOwnData(int h)
    {
        uint32_t value = 0;
        ASSERT_EQ(MvReadRegister(h, 0x40, &value), 0);
        EXPECT_EQ(value, 0xBBBB0002u);
        std::vector<uint8_t> back(block.size());
        ASSERT_EQ(MvReadBlock(h, 0x10000, back.data(), static_cast<int>(back.size()), 0), 0);
        EXPECT_EQ(back, block);
        ASSERT_EQ(MvReadRegister(h, 0x20, &value), 0);
        EXPECT_EQ(value, 0xAAAA0001u);
    }

    const std::vector<uint8_t> block = std::vector<uint8_t>(20000, 0x5C);
};

TEST_F(TransferFaults, ReadThatNeverAnswersTimesOutThenTheBoardWorksOn)
{
    const int h = openOne();
    ASSERT_EQ(MvSetTimeout(h, 200), 0);
    ASSERT_EQ(MvWriteRegister(h, 0x20, 0x12345678), 0);
    // Only the answer is held back. The read at the end succeeds without clearFaults(), so the
    // rule is spent after one use.
    board(0).addFault(fault(FaultOp::BulkIn, FaultKind::Timeout));

    uint32_t value = 0;
    const auto start = std::chrono::steady_clock::now();
    const int id = MvReadRegister(h, 0x20, &value);
    const double elapsed = secondsSince(start);
    EXPECT_EQ(text(id), "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT");
    // The time-out of 200 ms is 0.2 s: the lower bound leaves 10% for timer error, the upper one
    // leaves room for a slow machine.
    EXPECT_GE(elapsed, 0.18);
    EXPECT_LT(elapsed, 2.0);
    EXPECT_EQ(value, 0u);

    ASSERT_EQ(MvReadRegister(h, 0x20, &value), 0);
    EXPECT_EQ(value, 0x12345678u);
}

// After a read whose answer came too late, the answer waits in the board's
// endpoint buffer; the next reads must get their own addresses' data.
TEST_F(TransferFaults, LateAnswerIsNotTheNextReadsData)
{
    const int h = openWithKnownData();
    board(0).addFault(fault(FaultOp::BulkIn, FaultKind::Late));

    uint32_t value = 0;
    EXPECT_EQ(text(MvReadRegister(h, 0x20, &value)),
              "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT");
    expectOwnData(h);
}

TEST_F(TransferFaults, EachFaultGivesItsText)
{
    struct Case {
        FaultOp op;
        FaultKind kind;
        bool read; // read a register, else write one
        const char* expected;
    };
    // The message's first part follows the failing stage and its end the kind: Stall gives PIPE,
    // Protocol gives IO.
    const Case cases[] = {
        {FaultOp::BulkOut, FaultKind::Stall, false, "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_PIPE"},
        {FaultOp::BulkIn, FaultKind::Stall, true, "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_PIPE"},
        {FaultOp::BulkOut, FaultKind::Protocol, false, "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_IO"},
        {FaultOp::Control, FaultKind::Stall, true, "Failed control transfer: LIBUSB_ERROR_PIPE"},
    };
    const int h = openOne();
    for (const Case& c : cases) {
        board(0).clearFaults();
        board(0).addFault(fault(c.op, c.kind));
        uint32_t value = 0;
        int id;
        // Register access runs over bulk transfers, so a Control rule needs a call that makes a
        // control transfer; c.read is ignored here.
        if (c.op == FaultOp::Control) {
            int major = 0, minor = 0, third = 0;
            id = MvGetFirmwareVersion(h, &major, &minor, &third);
        } else {
            id = c.read ? MvReadRegister(h, 0, &value) : MvWriteRegister(h, 0, 1);
        }
        EXPECT_EQ(text(id), c.expected);
        // The frame released its lock and the board answers again.
        EXPECT_EQ(MvWriteRegister(h, 8, 2), 0);
        EXPECT_EQ(MvReadRegister(h, 8, &value), 0);
        EXPECT_EQ(value, 2u);
    }
}

// A read asks for its answer while its header is still on the way: a header
// that fails must take that request with it, or the next read's answer would
// land in the abandoned request and that read would get nothing, or another
// address's data.
TEST_F(TransferFaults, FailedHeaderLeavesNoAnswerAskedFor)
{
    struct Case {
        FaultKind kind;
        const char* expected;
    };
    const Case cases[] = {
        {FaultKind::Stall, "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_PIPE"},
        {FaultKind::Protocol, "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_IO"},
        {FaultKind::Timeout, "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT"},
    };
    const int h = openWithKnownData();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        board(0).clearFaults();
        board(0).addFault(fault(FaultOp::BulkOut, c.kind));
        std::vector<uint8_t> back(block.size());
        EXPECT_EQ(text(MvReadBlock(h, 0x10000, back.data(), static_cast<int>(back.size()), 0)), c.expected);
        expectOwnData(h);
    }
}

TEST_F(TransferFaults, VanishedBoardFailsEveryLaterCall)
{
    const int h = openOne();
    board(0).addFault(fault(FaultOp::BulkOut, FaultKind::Vanish));
    uint32_t value = 0;
    EXPECT_EQ(text(MvWriteRegister(h, 0, 1)), "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE");
    // A read sends its request over bulk-out first, so it fails with the write text. The single
    // Vanish rule keeps working, unlike the one-time faults above.
    EXPECT_EQ(text(MvReadRegister(h, 0, &value)), "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE");
    char buffer[MV_TEXT_BUFFER_SIZE];
    EXPECT_EQ(text(MvGetSerialNumber(h, buffer)), "Failed control transfer: LIBUSB_ERROR_NO_DEVICE");
    EXPECT_EQ(MvClose(h), 0); // closing a vanished board still retires its handle
    EXPECT_EQ(message(MvClose(h)), "Invalid handle.");
}

TEST_F(TransferFaults, ReadAnswerInPiecesCompletes)
{
    const int h = openOne();
    board(0).writeMemory(0, std::vector<uint8_t>(8192, 0x77));
    auto rule = fault(FaultOp::BulkIn, FaultKind::SplitIn);
    // The pieces add up to the 8192 bytes asked for. 3000 is no multiple of a 512 or 1024 byte
    // packet, so the first transfer ends short and the library must fetch the other 5192.
    rule.pieces = {3000, 5192};
    board(0).addFault(rule);
    std::vector<uint8_t> data(8192);
    ASSERT_EQ(MvReadBlock(h, 0, data.data(), 8192, 0), 0);
    EXPECT_EQ(data, std::vector<uint8_t>(8192, 0x77));
    std::vector<std::size_t> pieces;
    for (const auto& e : completed(board(0).events(), mvsim::Event::Kind::BulkIn))
        pieces.push_back(e.actual);
    // Matching data alone would also come from one unsplit transfer; the event sizes prove the
    // split took place.
    EXPECT_EQ(pieces, (std::vector<std::size_t>{3000, 5192}));
}

} // namespace
