// Fault injection on the board.
#include "board_test_util.h"

namespace mvsim::test {
namespace {

// By default the rule fires on the first match and, with no request given, is not tied to one
// control request. Kinds that need count or pieces have them set by the caller before addFault.
FaultRule rule(FaultOp op, FaultKind kind, unsigned nth = 1, std::optional<uint8_t> request = std::nullopt)
{
    FaultRule r;
    r.op = op;
    r.kind = kind;
    r.nth = nth;
    r.request = request;
    return r;
}

// A board with an 8192-byte read answer queued (memory: pattern(8192)).
Board& withAnswer(Board& board)
{
    // The read is sent but its answer is not collected, so the next bulk IN has 8192 bytes
    // waiting. Returning the same board lets the call be nested inside a transfer.
    board.writeMemory(0, pattern(8192));
    send(board, readCommand(0, 8192));
    return board;
}

// Bulk IN only counts once there is something to deliver.
Board& readyFor(Board& board, FaultOp op)
{
    // Without a queued answer a bulk IN is merely pending, which does not advance a rule's count,
    // so the nth match would never be reached.
    return op == FaultOp::BulkIn ? withAnswer(board) : board;
}

// Issues one operation of the given kind with arguments the board accepts, so a status other than
// Ok comes from a fault, a halt or a vanished board. BulkIn is the exception: it also needs an
// answer queued first, see readyFor.
UsbStatus perform(Board& board, FaultOp op)
{
    std::vector<uint8_t> buffer(8192);
    std::size_t actual = 0;
    switch (op) {
    case FaultOp::BulkIn:
        return board.bulkIn(BulkInEndpoint, buffer, actual);
    case FaultOp::BulkOut:
        // Ten bytes are far short of the 8192-byte header block, so this transfer completes no
        // command.
        return board.bulkOut(BulkOutEndpoint, std::span(buffer).first(10), actual);
    case FaultOp::Control:
        return vendorIn(board, 2, 4, 4).status;
    case FaultOp::Claim:
        return board.claim(0);
    case FaultOp::Reset:
        return board.reset();
    case FaultOp::ClearHalt:
        return board.clearHalt(BulkOutEndpoint);
    case FaultOp::Open:
        board.opened(); // an open the host let through; the board has no answer to give
        return UsbStatus::Ok;
    }
    return UsbStatus::Ok;
}

// One row of the table: the operation to fail, the fault to inject and the status the failing call
// must return.
struct FailCase {
    FaultOp op;
    FaultKind kind;
    UsbStatus status;
};

class FailingOperations : public ::testing::TestWithParam<FailCase> {};

// The nth matching operation fails once; the others before and after succeed.
TEST_P(FailingOperations, FireOnceOnTheNthMatch)
{
    const auto& c = GetParam();
    Board board;
    board.addFault(rule(c.op, c.kind, 2));
    const auto other = c.op == FaultOp::Claim ? FaultOp::Reset : FaultOp::Claim;
    EXPECT_EQ(perform(board, other), UsbStatus::Ok); // other kinds do not count
    EXPECT_EQ(perform(readyFor(board, c.op), c.op), UsbStatus::Ok);
    EXPECT_EQ(perform(readyFor(board, c.op), c.op), c.status);
    if (c.op == FaultOp::BulkIn) { // the host's mend after a failed read: its unread answer goes
        EXPECT_EQ(board.clearHalt(BulkInEndpoint), UsbStatus::Ok);
    }
    EXPECT_EQ(perform(readyFor(board, c.op), c.op), UsbStatus::Ok);
    EXPECT_FALSE(board.vanished());
    EXPECT_EQ(board.events().back().status, UsbStatus::Ok);
}

// Bulk stalls are left out on purpose of the sequence: they halt the endpoint, so the third call
// would stall too instead of succeeding.
INSTANTIATE_TEST_SUITE_P(Table, FailingOperations,
                         ::testing::Values(FailCase{FaultOp::BulkIn, FaultKind::Timeout, UsbStatus::Timeout},
                                           FailCase{FaultOp::BulkOut, FaultKind::Protocol, UsbStatus::Protocol},
                                           FailCase{FaultOp::Control, FaultKind::Protocol, UsbStatus::Protocol},
                                           FailCase{FaultOp::Claim, FaultKind::Stall, UsbStatus::Stall},
                                           FailCase{FaultOp::Claim, FaultKind::Busy, UsbStatus::Busy},
                                           FailCase{FaultOp::Reset, FaultKind::Protocol, UsbStatus::Protocol},
                                           FailCase{FaultOp::ClearHalt, FaultKind::Timeout, UsbStatus::Timeout}));

// The emulation is told whether its node refuses opens: at once, then when
// the nth open is due (counted from when the rule was armed) and when the
// rules are cleared.
TEST(Faults, OpenRefusalIsToldAndLastsUntilCleared)
{
    Board board;
    board.opened(); // before the rule: not counted
    std::vector<bool> told;
    // The watcher is told the current state on registration, which accounts for the first false
    // below.
    board.watchOpenRefusal([&](bool refused) { told.push_back(refused); });
    board.addFault(rule(FaultOp::Open, FaultKind::Access, 3));
    board.opened();
    EXPECT_EQ(told, (std::vector<bool>{false}));
    // With nth at 3, two counted opens make the next one due. The refusal is announced now, ahead
    // of that open, since the node has to refuse it before it reaches the board.
    board.opened();
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    EXPECT_EQ(perform(board, FaultOp::Claim), UsbStatus::Ok) << "only opens are refused";
    board.clearFaults();
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
    // The counter includes the open made before the rule was armed: 1 + 2 = 3. The rule counted
    // just the last two.
    EXPECT_EQ(board.counters().opens, 3u);
}

// A stall halts a bulk endpoint: every later transfer on it stalls, without
// counting towards other rules, until the halt is cleared or the device reset.
// The other endpoint and control transfers go on.
TEST(Faults, BulkStallIsStickyUntilTheHaltIsCleared)
{
    for (const auto op : {FaultOp::BulkIn, FaultOp::BulkOut}) {
        SCOPED_TRACE(op == FaultOp::BulkIn ? "bulk in" : "bulk out");
        const uint8_t endpoint = op == FaultOp::BulkIn ? BulkInEndpoint : BulkOutEndpoint;
        const uint8_t other = op == FaultOp::BulkIn ? BulkOutEndpoint : BulkInEndpoint;
        Board board;
        board.addFault(rule(op, FaultKind::Stall));
        board.addFault(rule(op, FaultKind::Protocol, 2));
        EXPECT_EQ(perform(readyFor(board, op), op), UsbStatus::Stall);
        EXPECT_EQ(perform(board, op), UsbStatus::Stall) << "halted, even with nothing to deliver";
        EXPECT_EQ(perform(board, FaultOp::Control), UsbStatus::Ok);
        EXPECT_EQ(board.clearHalt(other), UsbStatus::Ok);
        EXPECT_EQ(perform(board, op), UsbStatus::Stall) << "the other endpoint's clear leaves the halt";
        EXPECT_EQ(board.clearHalt(endpoint), UsbStatus::Ok);
        EXPECT_EQ(perform(readyFor(board, op), op), UsbStatus::Protocol) << "the halted transfers were not counted";
        EXPECT_EQ(board.clearHalt(endpoint), UsbStatus::Ok) << "the host's mend: the failed read's answer goes";
        board.addFault(rule(op, FaultKind::Stall));
        EXPECT_EQ(perform(readyFor(board, op), op), UsbStatus::Stall);
        EXPECT_EQ(board.reset(), UsbStatus::Ok);
        EXPECT_EQ(perform(readyFor(board, op), op), UsbStatus::Ok) << "a reset clears the halt";
    }
}

TEST(Faults, ControlStallEndsWithItsRequest)
{
    Board board;
    // Control transfers have no lasting halt: the rule fires once and the same request then works
    // with no clearHalt in between.
    board.addFault(rule(FaultOp::Control, FaultKind::Stall));
    EXPECT_EQ(vendorIn(board, 2, 4, 4).status, UsbStatus::Stall);
    EXPECT_EQ(vendorIn(board, 2, 4, 4).status, UsbStatus::Ok);
}

// A late answer misses its transfer (which times out) and stays queued: the
// next header does not drop it, and the next IN transfers deliver it first.
TEST(Faults, LateAnswerStaysQueuedBeforeTheNextOne)
{
    Board board;
    // Different seeds give the two answers different contents, so the comparison below reveals a
    // swapped, lost or repeated answer.
    board.writeMemory(0, pattern(8192, 1));
    board.writeMemory(0x10000, pattern(8192, 2));
    // The rule is armed before the read goes out, but it counts bulk IN transfers, so sending the
    // command does not use it up.
    board.addFault(rule(FaultOp::BulkIn, FaultKind::Late));
    send(board, readCommand(0, 8192));
    EXPECT_EQ(bulkIn(board, 8192).status, UsbStatus::Timeout);
    board.discarded(BulkInEndpoint);
    send(board, readCommand(0x10000, 8192));
    // The requested transfer size is the sum of both answers, 2 * 8192, so a single transfer can
    // span them.
    auto answers = receive(board, 16384, 16384);
    EXPECT_EQ(answers.size(), 16384u) << "one transfer runs from the late answer into the new one";
    std::vector<uint8_t> expected = pattern(8192, 1);
    append(expected, pattern(8192, 2));
    EXPECT_EQ(answers, expected);

    // Clearing the halt of 0x86 empties its buffer, the late answer too.
    board.addFault(rule(FaultOp::BulkIn, FaultKind::Late));
    send(board, readCommand(0, 8192));
    EXPECT_EQ(bulkIn(board, 8192).status, UsbStatus::Timeout);
    board.discarded(BulkInEndpoint);
    EXPECT_EQ(board.clearHalt(BulkInEndpoint), UsbStatus::Ok);
    // The second read is sent after the halt is cleared; sent before, its answer would be emptied
    // along with the late one.
    send(board, readCommand(0x10000, 8192));
    EXPECT_EQ(receive(board, 8192, 8192), pattern(8192, 2));
}

// A cut transfer: the first K bytes are taken (here: the header and part of
// the write data), then the transfer stalls and the endpoint halts.
TEST(Faults, CutTakesKBytesThenStallsAndHalts)
{
    Board board;
    auto cut = rule(FaultOp::BulkOut, FaultKind::Cut);
    // The header block takes 8192 bytes, so the cut falls 100 bytes into the write data.
    cut.count = 8192 + 100;
    board.addFault(cut);
    const auto data = pattern(8192, 3);
    const auto command = writeCommand(0, data);
    std::size_t actual = 0;
    EXPECT_EQ(board.bulkOut(BulkOutEndpoint, command, actual), UsbStatus::Stall);
    // The transfer reports a stall and yet a nonzero count, because the bytes ahead of the cut
    // were really taken.
    EXPECT_EQ(actual, 8192u + 100);
    // The data that arrived before the cut is already in memory; the write is not held back until
    // it is complete.
    EXPECT_EQ(board.readMemory(0, 100), std::vector<uint8_t>(data.begin(), data.begin() + 100));
    EXPECT_EQ(board.readMemory(100, 4), std::vector<uint8_t>(4, 0)) << "nothing past the cut";
    EXPECT_EQ(board.bulkOut(BulkOutEndpoint, command, actual), UsbStatus::Stall) << "halted";
    EXPECT_EQ(board.clearHalt(BulkOutEndpoint), UsbStatus::Ok);
    send(board, command);
    // The cut write still lacked 8192 - 100 = 8092 bytes. Unless the clear forgot them, the resent
    // header would be stored as their continuation.
    EXPECT_EQ(board.readMemory(0, 8192), data) << "the clear dropped the cut write's rest";
}

TEST(Faults, TimeoutConsumesNothing)
{
    Board board;
    // The answer is queued before the rules are armed, because the BulkOut rule would otherwise
    // time out the read command itself.
    withAnswer(board);
    board.addFault(rule(FaultOp::BulkIn, FaultKind::Timeout));
    board.addFault(rule(FaultOp::BulkOut, FaultKind::Timeout));
    EXPECT_EQ(bulkIn(board, 8192).status, UsbStatus::Timeout);
    board.discarded(BulkInEndpoint);
    // The full answer still arrives from its first byte, which shows that the timed-out transfer
    // took nothing from the queue.
    EXPECT_EQ(receive(board, 8192, 8192), pattern(8192));

    // Starting at 99 makes the later check meaningful: a 0 can then come only from the board
    // having set it.
    std::size_t actual = 99;
    const auto command = writeCommand(0, pattern(4));
    EXPECT_EQ(board.bulkOut(BulkOutEndpoint, command, actual), UsbStatus::Timeout);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(board.blockCommands().size(), 1u); // only the read
}

TEST(Faults, PendingPollsDoNotCountTowardsN)
{
    Board board;
    board.addFault(rule(FaultOp::BulkIn, FaultKind::Stall));
    // Nothing is queued, so the poll is pending and the rule stays armed for its first match. The
    // next call has data to deliver and takes the stall.
    EXPECT_EQ(bulkIn(board, 100).status, UsbStatus::Pending);
    EXPECT_EQ(bulkIn(withAnswer(board), 100).status, UsbStatus::Stall);
}

TEST(Faults, VanishFailsEverythingAfter)
{
    Board board;
    // The rule matches request 8 alone, and the first such request makes the board vanish.
    board.addFault(rule(FaultOp::Control, FaultKind::Vanish, 1, 8));
    EXPECT_EQ(vendorIn(board, 2, 4, 4).status, UsbStatus::Ok); // request 2 does not match
    EXPECT_EQ(vendorIn(board, 8, 16, 16).status, UsbStatus::NoDevice);
    EXPECT_TRUE(board.vanished());
    // Open is not in this list because perform returns Ok for it whatever the state of the board.
    for (const auto op : {FaultOp::BulkIn, FaultOp::BulkOut, FaultOp::Control, FaultOp::Claim, FaultOp::Reset,
                          FaultOp::ClearHalt})
        EXPECT_EQ(perform(board, op), UsbStatus::NoDevice);
    EXPECT_EQ(board.release(0), UsbStatus::NoDevice);
}

TEST(Faults, ShortReplyTruncatesOnceAndKeepsTheRestQueued)
{
    Board board;
    // The read command goes out before the rules are armed, and the bulk and control rules count
    // separately, so neither uses up the other.
    withAnswer(board);
    auto bulk = rule(FaultOp::BulkIn, FaultKind::ShortReply);
    bulk.count = 100;
    board.addFault(bulk);
    auto control = rule(FaultOp::Control, FaultKind::ShortReply);
    control.count = 3;
    board.addFault(control);

    auto answer = bulkIn(board, 8192).data;
    EXPECT_EQ(answer.size(), 100u);
    // The second transfer brings the remaining 8192 - 100 = 8092 bytes, so the two parts join into
    // the full answer with no gap or repeat.
    append(answer, bulkIn(board, 8192).data);
    EXPECT_EQ(answer, pattern(8192));

    EXPECT_EQ(vendorIn(board, 8, 16, 16).data, bytes("MV0"));
    // A control reply keeps no remainder: the repeated request returns all 16 bytes, not the 13
    // that were cut off.
    EXPECT_EQ(vendorIn(board, 8, 16, 16).data.size(), 16u);
}

TEST(Faults, SplitInLimitsTheNextTransfers)
{
    Board board;
    board.writeMemory(0, pattern(16384));
    send(board, readCommand(0, 16384));
    auto split = rule(FaultOp::BulkIn, FaultKind::SplitIn);
    // Each piece caps one transfer in turn. After 3000 + 5192 = 8192 bytes the list is used up,
    // and the third transfer delivers the other 8192 at full size.
    split.pieces = {3000, 5192};
    board.addFault(split);
    std::vector<std::size_t> sizes;
    std::vector<uint8_t> answer;
    while (answer.size() < 16384) {
        const auto r = bulkIn(board, 8192);
        // This must abort the test: a failed transfer may add no bytes, and the loop would then
        // run forever.
        ASSERT_EQ(r.status, UsbStatus::Ok);
        sizes.push_back(r.data.size());
        append(answer, r.data);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3000, 5192, 8192}));
    EXPECT_EQ(answer, pattern(16384));
}

TEST(Faults, CorruptReadbackFlipsOneByte)
{
    Board board(BoardConfig::bootloaderBoard());
    const auto image = pattern(64);
    ASSERT_EQ(vendorOut(board, 0xa0, 0, image), UsbStatus::Ok);
    // Armed after the upload, so that the write request does not count as the first control match.
    board.addFault(rule(FaultOp::Control, FaultKind::CorruptReadback));
    const auto bad = vendorIn(board, 0xa0, 0, 64).data;
    // The loop below indexes 64 bytes, so a shorter reply has to end the test here.
    ASSERT_EQ(bad.size(), 64u);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < 64; ++i)
        differing += bad[i] != image[i];
    EXPECT_EQ(differing, 1u);
    // A second read and a direct look at the RAM both match the image, so the flip affects one
    // reply and not the stored bytes.
    EXPECT_EQ(vendorIn(board, 0xa0, 0, 64).data, image);
    EXPECT_EQ(board.bootRam(0, 64), image);
}

// InitBLow / DoneLow count only requests 4 / 5, even on a rule for every control request.
TEST(Faults, InitBAndDoneLowOnce)
{
    Board board;
    // With Always, Done reads 1 although no design was sent, so a 0 below can come only from the
    // fault.
    board.setDoneRule(DoneRule::Always);
    board.addFault(rule(FaultOp::Control, FaultKind::InitBLow));
    board.addFault(rule(FaultOp::Control, FaultKind::DoneLow));
    // Request 2 passes through both rules without spending them; each then lowers one reply, and
    // the second round of requests reads 1 again.
    EXPECT_EQ(vendorIn(board, 2, 4, 4).status, UsbStatus::Ok);
    EXPECT_EQ(vendorIn(board, 4, 0, 1).data, std::vector<uint8_t>{0});
    EXPECT_EQ(vendorIn(board, 5, 0, 1).data, std::vector<uint8_t>{0});
    EXPECT_EQ(vendorIn(board, 4, 0, 1).data, std::vector<uint8_t>{1});
    EXPECT_EQ(vendorIn(board, 5, 0, 1).data, std::vector<uint8_t>{1});
}

TEST(Faults, ClearFaultsDisarms)
{
    Board board;
    // If the rule were still armed, the claim would return NoDevice and the board would count as
    // vanished.
    board.addFault(rule(FaultOp::Claim, FaultKind::Vanish));
    board.clearFaults();
    EXPECT_EQ(board.claim(0), UsbStatus::Ok);
    EXPECT_FALSE(board.vanished());
    EXPECT_EQ(board.counters().claims, 1u);
}

} // namespace
} // namespace mvsim::test
