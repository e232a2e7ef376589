// Each fault kind of the board as libusb reports it.
#include <gtest/gtest.h>

#include <map>

#include "libusb_session.h"
#include "virtual_board_test.h"

namespace mvsim::test {
namespace {

// Faults are armed on a virtual board with the launcher's rule syntax, and the tests check what a
// libusb program then sees. The parameterised suite runs one operation per rule and compares the
// libusb result, with run() translating each of these operations into real calls. Separate
// fixtures cover what one call cannot show: an answer in pieces, refused opens, and answers that
// succeed with altered bytes. In each test the setup comes before the rule it could otherwise
// trigger.
enum class Op { ReadBlock, WriteBlock, ControlIn, Claim, ClearHalt, Reset };

struct FaultCase {
    const char* rule;
    Op op;
    int expected;        // libusb result of the operation
    int moved = -1;      // bytes of a bulk IN that succeeds, -1: not looked at
};

// GoogleTest uses this to print a parameter as its rule text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.rule; }

class Faults : public VirtualBoardTest, public ::testing::WithParamInterface<FaultCase> {};

// Runs op on an open handle that has claimed interface 0 (except for Claim).
int run(Op op, LibusbSession& usb, Handle& handle, int& moved)
{
    std::vector<uint8_t> buffer(8192);
    switch (op) {
    case Op::ReadBlock: {
        // A block read takes two transfers: an 8192-byte header out, then the data in. A bulk-in
        // fault hits only the second, whose byte count overwrites the header's in moved.
        std::vector<uint8_t> header = blockHeader(0, 8192, false);
        int r = libusb_bulk_transfer(handle.get(), BulkOutEndpoint, header.data(), 8192, &moved, 1000);
        if (r == 0)
            r = libusb_bulk_transfer(handle.get(), BulkInEndpoint, buffer.data(), 8192, &moved, 200);
        return r;
    }
    case Op::WriteBlock: {
        std::vector<uint8_t> packet = blockHeader(0, 8192, true);
        // Resizing appends 8192 zero bytes as the block's data, so header and data go out in a
        // single transfer.
        packet.resize(16384);
        return libusb_bulk_transfer(handle.get(), BulkOutEndpoint, packet.data(), 16384, &moved, 200);
    }
    case Op::ControlIn: {
        const int r = libusb_control_transfer(handle.get(), 0xC0, 2, 4, 0, buffer.data(), 4, 200);
        // A control transfer returns its byte count on success. Folding that to 0 lets the table
        // use one success value for every operation.
        return r >= 0 ? 0 : r;
    }
    case Op::Claim: {
        // The claim needs a handle of its own because the test has closed the first one. The
        // handle closes when this case ends, after the result has been taken. -98 is no libusb
        // error code, so a failed open cannot pass for an expected result.
        Handle other = usb.open(0);
        return other ? libusb_claim_interface(other.get(), 0) : -98;
    }
    case Op::ClearHalt:
        return libusb_clear_halt(handle.get(), BulkInEndpoint);
    case Op::Reset:
        return libusb_reset_device(handle.get());
    }
    return -97;
}

TEST_P(Faults, LibusbSeesTheFault)
{
    const FaultCase& c = GetParam();
    addBoard();
    LibusbSession usb;
    Handle handle = usb.open(0);
    ASSERT_TRUE(handle);
    if (c.op != Op::Claim) {
        ASSERT_EQ(libusb_claim_interface(handle.get(), 0), 0);
    } else {
        handle.reset(); // the claim under test is the first one
    }
    // The rule is armed after the setup claim, so that claim can neither trigger it nor use up its
    // count.
    board(0).addFault(parseFault(c.rule));
    // Starting at -1 keeps a count that libusb never wrote from passing as an expected 0.
    int moved = -1;
    const int result = run(c.op, usb, handle, moved);
    EXPECT_EQ(result, c.expected) << libusb_error_name(result);
    if (c.moved >= 0) {
        EXPECT_EQ(moved, c.moved);
    }
    // Holds after the vanish rules. The board must stay gone for later handles too, not just fail
    // the one operation.
    if (board(0).vanished()) {
        Handle again = usb.open(0);
        ASSERT_TRUE(again) << "libusb_open itself does not ask the device";
        EXPECT_EQ(libusb_claim_interface(again.get(), 0), LIBUSB_ERROR_NO_DEVICE);
    }
}

// The same fault surfaces differently by operation: a stall is PIPE on bulk and control transfers
// but OTHER on claim and clear-halt, and a vanished board is NO_DEVICE except on reset, where
// libusb reports NOT_FOUND. The split row expects 3000 because a single read ends with the first
// short piece.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, Faults,
    ::testing::Values(FaultCase{"bulk-in=stall", Op::ReadBlock, LIBUSB_ERROR_PIPE},
                      FaultCase{"bulk-in=protocol", Op::ReadBlock, LIBUSB_ERROR_IO},
                      FaultCase{"bulk-in=timeout", Op::ReadBlock, LIBUSB_ERROR_TIMEOUT, 0},
                      FaultCase{"bulk-in=vanish", Op::ReadBlock, LIBUSB_ERROR_NO_DEVICE},
                      FaultCase{"bulk-in=short:100", Op::ReadBlock, 0, 100},
                      FaultCase{"bulk-in=split:3000,5192", Op::ReadBlock, 0, 3000},
                      FaultCase{"bulk-out=stall", Op::WriteBlock, LIBUSB_ERROR_PIPE},
                      FaultCase{"bulk-out=timeout", Op::WriteBlock, LIBUSB_ERROR_TIMEOUT, 0},
                      FaultCase{"control:2=stall", Op::ControlIn, LIBUSB_ERROR_PIPE},
                      FaultCase{"control=protocol", Op::ControlIn, LIBUSB_ERROR_IO},
                      FaultCase{"control=timeout", Op::ControlIn, LIBUSB_ERROR_TIMEOUT},
                      FaultCase{"claim=vanish", Op::Claim, LIBUSB_ERROR_NO_DEVICE},
                      FaultCase{"claim=stall", Op::Claim, LIBUSB_ERROR_OTHER},
                      FaultCase{"claim=busy", Op::Claim, LIBUSB_ERROR_BUSY},
                      FaultCase{"clear-halt=stall", Op::ClearHalt, LIBUSB_ERROR_OTHER},
                      FaultCase{"reset=vanish", Op::Reset, LIBUSB_ERROR_NOT_FOUND}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique. "bulk-in=split:3000,5192" becomes bulk_in_split_3000_5192, so two rules that
        // differ only in punctuation would collide.
        std::string name = info.param.rule;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

class SplitIn : public VirtualBoardTest {};

// A split answer arrives as short transfers, one piece each.
TEST_F(SplitIn, ArrivesPieceByPiece)
{
    addBoard();
    LibusbSession usb;
    Handle handle = usb.openClaimed(0);
    const std::vector<uint8_t> data = pattern(8192, 11);
    ASSERT_EQ(blockWrite(handle.get(), 0, data), 0);
    board(0).addFault(parseFault("bulk-in=split:3000,5192"));
    std::vector<uint8_t> header = blockHeader(0, 8192, false), back(8192);
    int moved = 0;
    ASSERT_EQ(libusb_bulk_transfer(handle.get(), BulkOutEndpoint, header.data(), 8192, &moved, 1000), 0);
    std::vector<int> pieces;
    // The step uses the count from the read just made: got goes from 0 to 3000, the next read asks
    // for the remaining 5192 at that offset, and 8192 ends the loop.
    for (int got = 0; got < 8192; got += moved) {
        ASSERT_EQ(libusb_bulk_transfer(handle.get(), BulkInEndpoint, back.data() + got, 8192 - got, &moved, 1000), 0);
        pieces.push_back(moved);
    }
    EXPECT_EQ(pieces, (std::vector<int>{3000, 5192}));
    EXPECT_EQ(back, data);
}

class OpenRefusal : public VirtualBoardTest {};

// open@N=access: the first N-1 opens go through, the Nth and every later one
// fails as on a node without the udev rule, until the rule is cleared.
TEST_F(OpenRefusal, RefusesFromTheNthOpenOn)
{
    addBoard();
    board(0).addFault(parseFault("open@2=access"));
    LibusbSession usb;
    libusb_device_handle* raw = nullptr;
    // libusb_open is called directly because the test needs its error code. The raw handle goes
    // into a Handle straight away so that it gets closed.
    ASSERT_EQ(libusb_open(usb.devices()[0], &raw), 0);
    Handle first(raw);
    EXPECT_EQ(libusb_claim_interface(first.get(), 0), 0) << "the open that went through works";
    // Closing the first handle does not take its open back: the next attempt still counts as the
    // second and is refused.
    first.reset();
    EXPECT_EQ(libusb_open(usb.devices()[0], &raw), LIBUSB_ERROR_ACCESS);
    EXPECT_EQ(libusb_open(usb.devices()[0], &raw), LIBUSB_ERROR_ACCESS);
    // Refused opens are not counted, so the two failures leave the counter at 1.
    EXPECT_EQ(board(0).counters().opens, 1u);

    board(0).clearFaults();
    ASSERT_EQ(libusb_open(usb.devices()[0], &raw), 0);
    Handle again(raw);
    EXPECT_EQ(libusb_claim_interface(again.get(), 0), 0);
}

// Only the board the rule names refuses; a rule armed before the first open
// refuses that one.
TEST_F(OpenRefusal, RefusesOnlyTheNamedBoard)
{
    addBoard();
    addBoard();
    board(1).addFault(parseFault("open=access"));
    LibusbSession usb;
    std::map<int, int> results; // device address -> libusb_open's result
    for (libusb_device* device : usb.devices()) {
        // Starts as null so that the Handle below wraps nothing when the open is refused.
        libusb_device_handle* raw = nullptr;
        const int result = libusb_open(device, &raw);
        Handle opened(raw);
        results[libusb_get_device_address(device)] = result;
    }
    EXPECT_EQ(results, (std::map<int, int>{{2, 0}, {3, LIBUSB_ERROR_ACCESS}})) << "board i has address i + 2";
}

} // namespace
} // namespace mvsim::test

namespace mvsim::test {
namespace {

// Faults that change what the board answers, not how the transfer ends:
// libusb reports success and the bytes differ.
struct ContentCase {
    const char* rule;
    bool bootloader;  // corrupt read-back of the boot loader's RAM
    uint8_t request;  // otherwise a one-byte status request that reads non-zero
};

class ContentFaults : public VirtualBoardTest {};

TEST_F(ContentFaults, LibusbDeliversTheAlteredAnswer)
{
    const ContentCase cases[] = {
        {"control:4=initb-low", false, 4},
        {"control:5=done-low", false, 5},
        {"control:0xa0=corrupt-readback", true, 0xa0},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // Must be computed before addBoard: with no boards yet the new one gets address 2, and the
        // following rounds get 3 and 4 because earlier boards stay on the bus.
        const int address = static_cast<int>(testbed().size() + 2); // the board added now
        Board& b = addBoard(c.bootloader ? BoardConfig::bootloaderBoard() : BoardConfig{});
        // The clean status reads below must be non-zero although this test loads nothing into the
        // board.
        b.setDoneRule(DoneRule::Always);
        LibusbSession usb;
        Handle handle;
        for (std::size_t i = 0; i < usb.devices().size(); ++i)
            if (libusb_get_device_address(usb.devices()[i]) == address)
                handle = usb.openClaimed(i);
        ASSERT_TRUE(handle);

        const uint16_t value = c.bootloader ? 0x1000 : 0;
        const uint16_t length = c.bootloader ? 16 : 1;
        // A status request fills only the first byte of clean and faulty. As faulty starts as
        // zeros, the check of the transfer length is what proves that its 0 was delivered.
        std::vector<uint8_t> stored = pattern(16, 2), clean(16), faulty(16);
        if (c.bootloader) {
            ASSERT_EQ(libusb_control_transfer(handle.get(), 0x40, c.request, value, 0, stored.data(), 16, 1000), 16);
        }
        // This read, made before the rule is armed, shows the true answer, so any difference in
        // the second read comes from the fault.
        ASSERT_EQ(libusb_control_transfer(handle.get(), 0xC0, c.request, value, 0, clean.data(), length, 1000), length);
        b.addFault(parseFault(c.rule));
        ASSERT_EQ(libusb_control_transfer(handle.get(), 0xC0, c.request, value, 0, faulty.data(), length, 1000),
                  length);
        if (c.bootloader) {
            EXPECT_EQ(clean, stored);
            EXPECT_NE(faulty, stored);
        } else {
            EXPECT_NE(clean[0], 0);
            EXPECT_EQ(faulty[0], 0);
        }
    }
}

} // namespace
} // namespace mvsim::test
