// FPGA configuration through the exported calls, checked from what the board
// received, and its failures.
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "board_test.h"
#include "fx3device.h"
#include "libusb10.h"

namespace {

using Kind = mvsim::Event::Kind;

// Programs a simulated board's FPGA and compares both the design bytes that arrived and the order
// of the requests around them. The helpers build a repeatable design and the forms it takes on the
// way: packed for input, bit-reversed from a file, and with the fill appended. sequence() flattens
// the board's events into short names, so a whole run compares as one list. FpgaConfiguration goes
// through the exported calls and their handles, while FpgaFailures drives Fx3Device directly to
// see the time-out as well. Both check that the configuration mode is ended after a failure.
std::vector<uint8_t> design(std::size_t n)
{
    std::vector<uint8_t> bytes(n);
    // 13 is odd, so any 256 neighbouring bytes all differ, and a shifted or swapped stretch is
    // noticed.
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
}

// The board receives 16 bytes of 0xFF after the design, so expected designs pass through here
// before they are compared.
std::vector<uint8_t> withFill(std::vector<uint8_t> bytes)
{
    bytes.insert(bytes.end(), 16, 0xFF);
    return bytes;
}

// Packs a design as the library takes it: the raw size in four little-endian bytes, then the zlib
// stream. A size of 100000 (0x186A0) gives A0 86 01 00.
std::vector<uint8_t> compressed(const std::vector<uint8_t>& raw)
{
    uLongf length = compressBound(raw.size());
    std::vector<uint8_t> out(4 + length);
    // length goes in as the room available and comes out as the stream's true size, so the vector
    // is cut to it afterwards. compressBound() gives room for the worst case.
    EXPECT_EQ(compress(out.data() + 4, &length, raw.data(), raw.size()), Z_OK);
    out.resize(4 + length);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(raw.size() >> (8 * i));
    return out;
}

// Bit i moves to bit 7 - i: 0x01 becomes 0x80 and 0x0E becomes 0x70.
uint8_t reversed(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

// The sequence of what the board saw, as short names.
std::vector<std::string> sequence(const std::vector<mvsim::Event>& events)
{
    std::vector<std::string> names;
    for (const auto& e : events) {
        // Control requests keep just their number, without direction or values. Kinds not named
        // here are dropped, so they cannot disturb an expected list.
        switch (e.kind) {
        case Kind::Control:
            names.push_back("req" + std::to_string(e.setup.request));
            break;
        case Kind::ClearHalt:
            names.push_back("clear-halt-" + std::to_string(e.endpoint));
            break;
        case Kind::BulkOut:
            names.push_back("bulk-out-" + std::to_string(e.length));
            break;
        case Kind::Reset:
            names.push_back("usb-reset");
            break;
        default:
            break;
        }
    }
    return names;
}

class FpgaConfiguration : public BoardTest {
protected:
    std::filesystem::path tempFile(const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path path = tempPath("-" + std::to_string(++designs) + ".bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    int designs = 0;
};

TEST_F(FpgaConfiguration, RawDesignFromMemoryReachesTheBoardUnchanged)
{
    const int h = openOne();
    auto bytes = design(5000);
    ASSERT_EQ(MvProgramFpgaFromMemory(h, bytes.data(), 5000, 0), 0);
    EXPECT_EQ(board(0).lastDesign(), withFill(design(5000)));
    // Request 4 enters configuration mode, the halt on endpoint 2 is cleared, and 5000 + 16 bytes
    // go out in one transfer. Request 5 asks for Done, and only then come the USB reset and the
    // FPGA reset, request 6.
    EXPECT_EQ(sequence(board(0).events()), (std::vector<std::string>{"req4", "clear-halt-2", "bulk-out-5016", "req5",
                                                                     "usb-reset", "req6"}));
    EXPECT_EQ(board(0).fpgaResets(), 1u);
    EXPECT_EQ(bytes, design(5000)); // the caller's data is only read
}

TEST_F(FpgaConfiguration, DesignFileIsSentBitReversed)
{
    const int h = openOne();
    const auto path = tempFile(design(300));
    ASSERT_EQ(MvProgramFpgaFromBin(h, path.c_str()), 0);
    // Designs from memory go out as they are; the file path alone reverses the bits of each byte,
    // and the fill of 0xFF looks the same either way.
    auto expected = design(300);
    for (auto& b : expected)
        b = reversed(b);
    EXPECT_EQ(board(0).lastDesign(), withFill(expected));
}

TEST_F(FpgaConfiguration, AnyNonZeroFlagUnpacksACompressedDesign)
{
    const int h = openOne();
    auto packed = compressed(design(100000));
    // The same packed buffer serves all three rounds, so a call that altered its input would fail
    // the next one.
    for (int flag : {1, -1, 2}) {
        board(0).clearRecord();
        ASSERT_EQ(MvProgramFpgaFromMemory(h, packed.data(), static_cast<int>(packed.size()), flag), 0) << flag;
        EXPECT_EQ(board(0).lastDesign(), withFill(design(100000))) << flag;
    }
}

TEST_F(FpgaConfiguration, EmptyDesignSendsTheFillOnly)
{
    const int h = openOne();
    // Done is made to rise regardless, so the result does not hang on whether the board accepts a
    // design of no bytes.
    board(0).setDoneRule(mvsim::DoneRule::Always);
    uint8_t none = 0;
    ASSERT_EQ(MvProgramFpgaFromMemory(h, &none, 0, 0), 0);
    EXPECT_EQ(board(0).lastDesign(), std::vector<uint8_t>(16, 0xFF));
}

// Fixes the order of the checks: size, unpacking and file reading come before the handle is looked
// up. No board is opened here, so each call that gets as far as the handle must fail on it.
TEST_F(FpgaConfiguration, BadInputIsReportedBeforeTheHandle)
{
    addBoard();
    ASSERT_EQ(MvInit(), 0);
    const int invalid = 4711;
    std::vector<uint8_t> corrupt = compressed(design(1000));
    // The stream starts at byte 4, so this damages packed data and leaves the size in front
    // intact.
    corrupt[10] ^= 0xFF;
    EXPECT_EQ(message(MvProgramFpgaFromMemory(invalid, corrupt.data(), static_cast<int>(corrupt.size()), 1)),
              "Failed to decompress FPGA design.");
    EXPECT_EQ(message(MvProgramFpgaFromBin(invalid, "no/such/design.bin")), "Can't open file: no/such/design.bin");
    EXPECT_EQ(message(MvProgramFpgaFromMemory(invalid, nullptr, 100, 0)), "Invalid handle."); // data never read
    // A negative size is refused with and without the packed flag, before the null data matters.
    EXPECT_EQ(message(MvProgramFpgaFromMemory(invalid, nullptr, -1, 0)), "Invalid design size.");
    EXPECT_EQ(message(MvProgramFpgaFromMemory(invalid, nullptr, -1, 1)), "Invalid design size.");
}

TEST_F(FpgaConfiguration, DebugLines)
{
    addBoard();
    ASSERT_EQ(MvInit(), 0);
    MvSetLogLevel(3);
    testing::internal::CaptureStdout();
    // No board is open, so handle 1 is refused and these made-up pointers are never read. The line
    // is logged all the same, as it comes before the checks.
    MvProgramFpgaFromMemory(1, reinterpret_cast<void*>(0x1000), 100, 0);
    MvProgramFpgaFromMemory(1, reinterpret_cast<void*>(0x123456789abcULL), 7, 0);
    MvProgramFpgaFromBin(1, "x.bin");
    MvProgramFpgaFromBin(1, nullptr);
    MvResetFpga(1);
    // Pointers are padded to eight hex digits, and longer ones are printed in full. A null path is
    // shown as "(null)" and gives no second line, because no file is read.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DBG:   Program FPGA from memory ptr 0x00001000 with size 100\n"
              "DBG:   Program FPGA from memory ptr 0x123456789abc with size 7\n"
              "DBG:   Program FPGA from file: x.bin\n"
              "DBG: Read FPGA design from: x.bin\n"
              "DBG:   Program FPGA from file: (null)\n"
              "DBG:   Reset FPGA.\n");
}

TEST_F(FpgaConfiguration, ResetSendsRequestSixOnly)
{
    const int h = openOne();
    ASSERT_EQ(MvResetFpga(h), 0);
    EXPECT_EQ(sequence(board(0).events()), (std::vector<std::string>{"req6"}));
}

// A failure between request 4 and request 5 must still end the configuration
// mode, or the board would take later block writes as design.
TEST_F(FpgaConfiguration, FailureAfterInitBLeavesTheBoardForBlockTransfers)
{
    struct Case {
        const char* rule;
        const char* expected;
    };
    const Case cases[] = {
        {"clear-halt=stall", "Failed to reset endpoint: LIBUSB_ERROR_OTHER"},
        {"clear-halt=protocol", "Failed to reset endpoint: LIBUSB_ERROR_OTHER"},
        {"bulk-out=stall", "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_PIPE"},
        {"bulk-out=protocol", "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_IO"},
    };
    const int h = openOne();
    uint32_t address = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        board(0).clearRecord();
        board(0).addFault(mvsim::parseFault(c.rule));
        auto bytes = design(1000);
        EXPECT_EQ(message(MvProgramFpgaFromMemory(h, bytes.data(), 1000, 0)), c.expected);
        const auto names = sequence(board(0).events());
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "req5");

        auto sent = design(3000);
        std::vector<uint8_t> back(sent.size());
        ASSERT_EQ(MvWriteBlock(h, address, sent.data(), 3000, 0), 0);
        ASSERT_EQ(MvReadBlock(h, address, back.data(), 3000, 0), 0);
        EXPECT_EQ(back, sent);
        address += 0x1000;
    }
}

// The failure paths, through the exported classes so that the time-out can be read back.
// When the Done request itself fails, the board may still take bulk bytes as
// design: block and register transfers are refused with a text that says so,
// until a configuration succeeds or the board is reopened.
TEST_F(FpgaConfiguration, FailedDoneRequestRefusesTransfersUntilConfiguredOrReopened)
{
    constexpr const char* Unfinished =
        "FPGA configuration did not finish (its Done request failed): configure the FPGA again or "
        "reopen the board.";
    int h = openOne();
    // A known value for the refused write below to leave alone. Its four bytes are equal, so the
    // check of raw memory does not depend on byte order.
    ASSERT_EQ(MvWriteRegister(h, 0x40, 0x11111111), 0);
    auto bytes = design(1000);
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopened" : "configured again");
        // The rule is not removed afterwards: the second configuration below can succeed only
        // because it strikes once.
        board(0).addFault(mvsim::parseFault("control:5=stall"));
        // The failing call itself reports the transfer error; the text about the unfinished
        // configuration is for the calls after it.
        EXPECT_EQ(message(MvProgramFpgaFromMemory(h, bytes.data(), 1000, 0)), "Failed control transfer: LIBUSB_ERROR_PIPE");

        uint32_t value = 0;
        std::vector<uint8_t> block(100, 0x77);
        EXPECT_EQ(message(MvWriteRegister(h, 0x40, 0x22222222)), Unfinished);
        EXPECT_EQ(message(MvReadRegister(h, 0x40, &value)), Unfinished);
        EXPECT_EQ(message(MvWriteBlock(h, 0x80, block.data(), 100, 0)), Unfinished);
        EXPECT_EQ(message(MvReadBlock(h, 0x80, block.data(), 100, 0)), Unfinished);
        // Looks into the board's memory directly, since a register read is refused in this state.
        EXPECT_EQ(board(0).readMemory(0x40, 4), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11}));

        if (reopen) {
            ASSERT_EQ(MvClose(h), 0);
            ASSERT_EQ(MvOpen(0, &h), 0);
        } else {
            ASSERT_EQ(MvProgramFpgaFromMemory(h, bytes.data(), 1000, 0), 0);
        }
        // Besides proving that transfers work again, this puts back the value the next round
        // starts from.
        ASSERT_EQ(MvWriteRegister(h, 0x40, 0x11111111), 0);
        ASSERT_EQ(MvReadRegister(h, 0x40, &value), 0);
        EXPECT_EQ(value, 0x11111111u);
    }
}

// Holds one opened device and the Fx3Device on it, without a handle, so that getTimeout() can be
// asked after programming.
class FpgaFailures : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        addBoard();
        UsbDevice::init();
        devices = UsbDevice::enumerate();
        ASSERT_EQ(devices.size(), 1u);
        devices[0]->open();
        // A mark for the tests: however programFpga() ends, this value must be in force again.
        devices[0]->setTimeout(1000);
        fx3 = std::make_unique<Fx3Device>(devices[0]);
        board(0).clearRecord();
    }
    // The objects that use the USB layer are released before deInit(), as in any use of these
    // classes.
    void TearDown() override
    {
        fx3.reset();
        devices.clear();
        UsbDevice::deInit();
        BoardTest::TearDown();
    }
    // Takes its bytes by value because programFpga() is given a pointer into them. Returns "" on
    // success, otherwise the error's text without its " [" ending.
    std::string program(std::vector<uint8_t> bytes)
    {
        try {
            fx3->programFpga(bytes.data(), static_cast<int>(bytes.size()));
            return "";
        } catch (const std::exception& e) {
            const std::string text = e.what();
            return text.substr(0, text.rfind(" ["));
        }
    }
    std::vector<std::shared_ptr<UsbDevice>> devices;
    std::unique_ptr<Fx3Device> fx3;
};

TEST_F(FpgaFailures, InitBLowSendsDoneAndNothingElse)
{
    board(0).setInitB(false);
    EXPECT_EQ(program(design(100)), "FPGA - InitB has not been toggled.");
    // The failure comes before the halt is cleared and before any bulk data, yet request 5 is
    // still sent to end the mode.
    EXPECT_EQ(sequence(board(0).events()), (std::vector<std::string>{"req4", "req5"}));
    EXPECT_EQ(devices[0]->getTimeout(), 1000);
}

TEST_F(FpgaFailures, DoneLowRestoresTheTimeoutAndSkipsTheResets)
{
    board(0).setDoneRule(mvsim::DoneRule::Never);
    EXPECT_EQ(program(design(100)), "FPGA - Done pin has not been toggled, data corruption or invalid design.");
    // 116 is 100 design bytes plus 16 of fill. A low Done ends the run at request 5, so neither
    // the USB reset nor request 6 follows.
    EXPECT_EQ(sequence(board(0).events()), (std::vector<std::string>{"req4", "clear-halt-2", "bulk-out-116", "req5"}));
    EXPECT_EQ(devices[0]->getTimeout(), 1000);
    EXPECT_EQ(board(0).fpgaResets(), 0u);
}

TEST_F(FpgaFailures, FailedTransferGivesThePlainErrorAndStillAsksDone)
{
    mvsim::FaultRule rule;
    rule.op = mvsim::FaultOp::BulkOut;
    rule.kind = mvsim::FaultKind::Stall;
    board(0).addFault(rule);
    EXPECT_EQ(program(design(100)), "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_PIPE");
    const auto names = sequence(board(0).events());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "req5");
    EXPECT_EQ(devices[0]->getTimeout(), 1000);
}

TEST_F(FpgaFailures, SuccessRestoresTheTimeout)
{
    EXPECT_EQ(program(design(100)), "");
    EXPECT_EQ(devices[0]->getTimeout(), 1000);
}

} // namespace
