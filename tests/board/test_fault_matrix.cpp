// The fault matrix: each USB operation of the library with each fault the
// virtual board can inject on it, through the exported interface and the real
// libusb.  Every row checks the error text, that the board and the global lock
// are free afterwards (a call on the board works, MvClose and MvEnumerate
// return), that a board that is gone fails cleanly and leaves the next
// enumeration, and on the FPGA paths that the caller's time-out is back.
// Bulk stalls are sticky as on a real bus, so the rows with them also show
// that the library clears the halt.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board_test.h"
#include "boot_image.h"
#include "fx3device.h"
#include "libusb10.h"
#include "watchdog.h"

namespace {

using namespace std::chrono_literals;

enum class Call {
    WriteBlock,
    ReadBlock,
    WriteRegister,
    ReadRegister,
    FirmwareVersion,
    SerialNumber,
    SetUserId,
    ResetFpga,
    ProgramFpga,
    Open,
    DownloadFirmware, // boot-loader board, through the exported classes
};

const char* nameOf(Call call)
{
    switch (call) {
    case Call::WriteBlock: return "WriteBlock";
    case Call::ReadBlock: return "ReadBlock";
    case Call::WriteRegister: return "WriteRegister";
    case Call::ReadRegister: return "ReadRegister";
    case Call::FirmwareVersion: return "FirmwareVersion";
    case Call::SerialNumber: return "SerialNumber";
    case Call::SetUserId: return "SetUserId";
    case Call::ResetFpga: return "ResetFpga";
    case Call::ProgramFpga: return "ProgramFpga";
    case Call::Open: return "Open";
    case Call::DownloadFirmware: return "DownloadFirmware";
    }
    return "";
}

struct Row {
    Row(Call call, std::string rule, std::string expected, std::optional<std::string> value = std::nullopt,
        bool doneFailed = false)
        : call(call), rule(std::move(rule)), expected(std::move(expected)), value(std::move(value)),
          doneFailed(doneFailed)
    {
    }

    Call call;
    std::string rule;     // the launcher's fault syntax (faults.h)
    std::string expected; // the error text without " [file:line]"; "" for success
    std::optional<std::string> value; // on success: what the call delivered, as Outcome::value shows it
    bool doneFailed = false;          // request 5 itself failed: the board must be reopened (morvane.h)
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << nameOf(row.call) << " with " << row.rule;
}

// What a call gave: the error text ("" on success) and, on success, what it delivered.
struct Outcome {
    std::string error;
    std::string value;
};

// Board contents the calls deliver, so that a short answer shows in the value.
constexpr std::array<uint8_t, 4> FirmwareVersion{2, 5, 0, 0};
const std::string Serial = "MVMATRIX";
constexpr uint32_t RegisterAddress = 0x40;
constexpr uint32_t RegisterValue = 0x12345678;
constexpr uint32_t BlockAddress = 0x10000;
constexpr std::size_t BlockLength = 20000;

std::vector<uint8_t> pattern(std::size_t n, unsigned seed)
{
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// Matches "MESSAGE" or "MESSAGE [baseapi/src/FILE:LINE]", the two forms of
// the library's error texts.
bool isTextOf(const std::string& text, const std::string& message)
{
    if (!text.starts_with(message))
        return false;
    const std::string_view rest = std::string_view(text).substr(message.size());
    if (rest.empty())
        return true;
    constexpr std::string_view opening = " [baseapi/src/";
    if (!rest.starts_with(opening) || !rest.ends_with(']'))
        return false;
    const std::string_view place = rest.substr(opening.size(), rest.size() - opening.size() - 1);
    const auto colon = place.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == place.size())
        return false;
    const std::string_view file = place.substr(0, colon), line = place.substr(colon + 1);
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    return (file.ends_with(".cpp") || file.ends_with(".h")) && file.find('/') == std::string_view::npos &&
           std::ranges::all_of(line, digit);
}

class FaultMatrix : public BoardTest, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        if (GetParam().call == Call::DownloadFirmware) {
            addBoard(mvsim::BoardConfig::bootloaderBoard());
            ASSERT_EQ(MvInit(), 0);
            bootLoader = findBootLoader();
            ASSERT_TRUE(bootLoader);
            bootLoader->open();
            bootLoader->setTimeout(200);
            fx3 = std::make_unique<Fx3Device>(bootLoader);
        } else {
            addBoard(mvsim::BoardConfig::withSerial(Serial));
            board(0).setFirmwareVersion(FirmwareVersion);
            const uint8_t registerBytes[4] = {
                static_cast<uint8_t>(RegisterValue), static_cast<uint8_t>(RegisterValue >> 8),
                static_cast<uint8_t>(RegisterValue >> 16), static_cast<uint8_t>(RegisterValue >> 24)};
            board(0).writeMemory(RegisterAddress, registerBytes);
            board(0).writeMemory(BlockAddress, pattern(BlockLength, 1));
            ASSERT_EQ(MvInit(), 0);
            ASSERT_EQ(enumerate(), 1);
            if (GetParam().call != Call::Open)
                openBoard();
        }
        board(0).clearRecord();
    }

    void TearDown() override
    {
        // No libusb object may outlive the context that MvCleanup ends.
        fx3.reset();
        bootLoader.reset();
        BoardTest::TearDown();
    }

    static int enumerate()
    {
        int count = -1;
        EXPECT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
        return count;
    }

    void openBoard()
    {
        ASSERT_EQ(MvOpen(0, &handle), 0);
        // Short, so that a time-out row is quick and a 10 s one left in place shows.
        ASSERT_EQ(MvSetTimeout(handle, 200), 0);
    }

    static std::shared_ptr<UsbDevice> findBootLoader()
    {
        for (const auto& device : UsbDevice::enumerate())
            if (device->vendorId == mvsim::DefaultVendorId && device->productId == mvsim::BootloaderProductId)
                return device;
        return nullptr;
    }

    Outcome call(Call call)
    {
        switch (call) {
        case Call::WriteBlock: {
            auto bytes = pattern(BlockLength, 2);
            return {text(MvWriteBlock(handle, BlockAddress, bytes.data(), static_cast<int>(bytes.size()), 0)), ""};
        }
        case Call::ReadBlock: {
            std::vector<uint8_t> bytes(BlockLength);
            const int id = MvReadBlock(handle, BlockAddress, bytes.data(), static_cast<int>(bytes.size()), 0);
            return {text(id), bytes == pattern(BlockLength, 1) ? "the board's bytes" : "other bytes"};
        }
        case Call::WriteRegister:
            return {text(MvWriteRegister(handle, RegisterAddress, 0xCAFE)), ""};
        case Call::ReadRegister: {
            uint32_t value = 0;
            const int id = MvReadRegister(handle, RegisterAddress, &value);
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08x", value);
            return {text(id), hex};
        }
        case Call::FirmwareVersion: {
            int major = -1, minor = -1, third = -1;
            const int id = MvGetFirmwareVersion(handle, &major, &minor, &third);
            return {text(id), std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(third)};
        }
        case Call::SerialNumber: {
            std::vector<char> buffer(MV_TEXT_BUFFER_SIZE);
            const int id = MvGetSerialNumber(handle, buffer.data());
            return {text(id), buffer.data()};
        }
        case Call::SetUserId:
            return {text(MvSetUserId(handle, "matrix")), ""};
        case Call::ResetFpga:
            return {text(MvResetFpga(handle)), ""};
        case Call::ProgramFpga: {
            auto design = pattern(1000, 3);
            return {text(MvProgramFpgaFromMemory(handle, design.data(), static_cast<int>(design.size()), 0)), ""};
        }
        case Call::Open:
            return {text(MvOpen(0, &handle)), ""};
        case Call::DownloadFirmware:
            return download();
        }
        return {"unknown call", ""};
    }

    // One section of 16 words: a write, its read-back, then the start.
    Outcome download()
    {
        const auto image = ImageWriter().section(0x100, words(16, 9)).finish(0x100);
        std::ofstream(imagePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        try {
            fx3->downloadFx3Firmware(imagePath.string());
            return {"", ""};
        } catch (const std::exception& e) {
            return {e.what(), ""};
        }
    }

    // A block round trip on the board, byte for byte.
    void roundTrip()
    {
        auto sent = pattern(BlockLength, 4);
        std::vector<uint8_t> back(BlockLength);
        ASSERT_EQ(text(MvWriteBlock(handle, 0x80000, sent.data(), static_cast<int>(BlockLength), 0)), "");
        ASSERT_EQ(text(MvReadBlock(handle, 0x80000, back.data(), static_cast<int>(BlockLength), 0)), "");
        EXPECT_EQ(back, sent);
    }

    // The 200 ms set before the row is the time-out again: a read that is
    // never answered gives up after it, not after the design transfer's 10 s.
    void expectTimeoutRestored()
    {
        board(0).addFault(mvsim::parseFault("bulk-in=timeout"));
        uint32_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(text(MvReadRegister(handle, RegisterAddress, &value)),
                  "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT");
        EXPECT_LT(secondsSince(start), 3.0) << "the design transfer's time-out was left in place";
        board(0).clearFaults();
    }

    void checkGoneBoard(Call call)
    {
        if (call == Call::DownloadFirmware) {
            EXPECT_EQ(download().error, "Failed control transfer: LIBUSB_ERROR_NO_DEVICE");
            fx3.reset();
            bootLoader->close();
            bootLoader.reset();
            EXPECT_FALSE(findBootLoader()) << "a gone board is still listed";
            return;
        }
        if (call == Call::Open) {
            EXPECT_EQ(text(MvOpen(0, &handle)), "Can't claim device (run as root or adjust udev rules): "
                                                "LIBUSB_ERROR_NO_DEVICE");
        } else {
            uint32_t value = 0;
            EXPECT_EQ(text(MvReadRegister(handle, RegisterAddress, &value)),
                      "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE");
            EXPECT_EQ(MvClose(handle), 0);
        }
        EXPECT_EQ(enumerate(), 0) << "a gone board is still listed";
    }

    void checkWorkingBoard(const Row& row)
    {
        if (row.call == Call::DownloadFirmware) {
            // The board's lock is free and the boot loader answers: a second download completes.
            EXPECT_EQ(download().error, "");
            EXPECT_EQ(board(0).startAddress(), 0x100u);
            return;
        }
        if (row.call == Call::Open) {
            ASSERT_NO_FATAL_FAILURE(openBoard()) << "the failed open kept the board";
        }
        if (row.doneFailed) {
            EXPECT_TRUE(isTextOf(text(MvWriteRegister(handle, RegisterAddress, 1)),
                                 "FPGA configuration did not finish (its Done request failed): configure the "
                                 "FPGA again or reopen the board."));
            ASSERT_EQ(MvClose(handle), 0);
            ASSERT_EQ(MvOpen(0, &handle), 0);
        }
        if (row.call == Call::ProgramFpga)
            expectTimeoutRestored();
        roundTrip();
        EXPECT_EQ(MvClose(handle), 0);
        EXPECT_EQ(enumerate(), 1);
    }

    int handle = 0;
    std::shared_ptr<UsbDevice> bootLoader;
    std::unique_ptr<Fx3Device> fx3;
    std::filesystem::path imagePath = tempPath(".img");
};

TEST_P(FaultMatrix, ErrorTextThenTheBoardWorksOnOrIsGone)
{
    const Row& row = GetParam();
    const mvsim::FaultRule rule = mvsim::parseFault(row.rule);
    const Watchdog watchdog(40s, std::string("the row ") + nameOf(row.call) + " with " + row.rule);

    board(0).addFault(rule);
    const Outcome outcome = call(row.call);
    EXPECT_TRUE(isTextOf(outcome.error, row.expected)) << "text: " << outcome.error;
    if (row.value) {
        EXPECT_EQ(outcome.value, *row.value);
    }
    board(0).clearFaults();

    if (rule.kind == mvsim::FaultKind::Vanish)
        checkGoneBoard(row.call);
    else
        checkWorkingBoard(row);
}

constexpr const char* WriteFailed = "Failed to write data to device (using bulk transfer).: ";
constexpr const char* ReadFailed = "Failed to read data from device (using bulk transfer).: ";
constexpr const char* ControlFailed = "Failed control transfer: ";

// A fault on a transfer (bulk or control) and the libusb error it becomes.
struct TransferFault {
    const char* fault;
    const char* error;
};
constexpr TransferFault TransferFaults[] = {
    {"timeout", "LIBUSB_ERROR_TIMEOUT"},
    {"stall", "LIBUSB_ERROR_PIPE"},
    {"vanish", "LIBUSB_ERROR_NO_DEVICE"},
    {"protocol", "LIBUSB_ERROR_IO"},
};

// The same faults on the endpoint reset, the USB reset and the claim, which
// are no transfers but requests of their own to the kernel: libusb tells only
// a gone device apart (named differently for the reset), all else is "other".
struct RequestFault {
    const char* fault;
    const char* reset;
    const char* claim;
};
constexpr RequestFault RequestFaults[] = {
    {"timeout", "LIBUSB_ERROR_OTHER", "LIBUSB_ERROR_OTHER"},
    {"stall", "LIBUSB_ERROR_OTHER", "LIBUSB_ERROR_OTHER"},
    {"vanish", "LIBUSB_ERROR_NOT_FOUND", "LIBUSB_ERROR_NO_DEVICE"},
    {"protocol", "LIBUSB_ERROR_OTHER", "LIBUSB_ERROR_OTHER"},
};

std::vector<Row> rows()
{
    std::vector<Row> rows;
    // Each transfer, with each fault: its text is the transfer's failure text.
    struct Transfer {
        Call call;
        const char* operation;
        const char* text;
    };
    const Transfer transfers[] = {
        // A block write is one bulk OUT transfer: header, data and fill.
        {Call::WriteBlock, "bulk-out", WriteFailed},
        // A read is the header on bulk OUT, then the answer on bulk IN.
        {Call::ReadBlock, "bulk-out", WriteFailed},
        {Call::ReadBlock, "bulk-in", ReadFailed},
        {Call::WriteRegister, "bulk-out", WriteFailed},
        {Call::ReadRegister, "bulk-out", WriteFailed},
        {Call::ReadRegister, "bulk-in", ReadFailed},
        {Call::FirmwareVersion, "control:2", ControlFailed},
        {Call::SerialNumber, "control:8", ControlFailed},
        {Call::SetUserId, "control:7", ControlFailed},
        {Call::ResetFpga, "control:6", ControlFailed},
        // FPGA configuration: InitB, the design, Done, the resets.
        {Call::ProgramFpga, "control:4", ControlFailed},
        {Call::ProgramFpga, "control:6", ControlFailed},
        // Boot loader: the chunk's write, its read-back, the start.
        {Call::DownloadFirmware, "control:0xa0@1", ControlFailed},
        {Call::DownloadFirmware, "control:0xa0@2", ControlFailed},
        {Call::DownloadFirmware, "control:0xa0@3", ControlFailed},
    };
    for (const Transfer& t : transfers)
        for (const TransferFault& f : TransferFaults)
            rows.push_back({t.call, std::string(t.operation) + "=" + f.fault, std::string(t.text) + f.error});
    // Between InitB and Done a failure sends the Done request before it is
    // passed on; when the device is gone, the Done request fails too, and its
    // text is the one the caller gets.
    const std::string goneAtDone = std::string(ControlFailed) + "LIBUSB_ERROR_NO_DEVICE";
    for (const TransferFault& f : TransferFaults) {
        const bool gone = std::string(f.fault) == "vanish";
        // A failed Done request is passed on as it is; the board may still be configuring.
        rows.push_back({Call::ProgramFpga, std::string("control:5=") + f.fault, std::string(ControlFailed) + f.error,
                        std::nullopt, !gone});
        // A failed design transfer gives the transfer's own text.
        rows.push_back({Call::ProgramFpga, std::string("bulk-out=") + f.fault,
                        gone ? goneAtDone : std::string(WriteFailed) + f.error});
    }
    for (const RequestFault& f : RequestFaults) {
        const bool gone = std::string(f.fault) == "vanish";
        rows.push_back({Call::ProgramFpga, std::string("clear-halt=") + f.fault,
                        gone ? goneAtDone : "Failed to reset endpoint: LIBUSB_ERROR_OTHER"});
        rows.push_back({Call::ProgramFpga, std::string("reset=") + f.fault,
                        std::string("Failed to reset device: ") + f.reset});
        rows.push_back({Call::Open, std::string("reset=") + f.fault,
                        std::string("Failed to reset device: ") + f.reset});
        rows.push_back({Call::Open, std::string("claim=") + f.fault,
                        std::string("Can't claim device (run as root or adjust udev rules): ") + f.claim});
    }
    // The answer misses the read's time-out and waits in the board's buffer;
    // the round trip after the row shows it is not taken as the next read's data.
    for (const Call call : {Call::ReadBlock, Call::ReadRegister})
        rows.push_back({call, "bulk-in=late", std::string(ReadFailed) + "LIBUSB_ERROR_TIMEOUT"});
    // The board takes part of the transfer, then stalls: in the header, in the
    // data, in the design.  A stall halts the endpoint until it is cleared.
    for (const char* cut : {"bulk-out=cut:100", "bulk-out=cut:10000"})
        rows.push_back({Call::WriteBlock, cut, std::string(WriteFailed) + "LIBUSB_ERROR_PIPE"});
    rows.push_back({Call::ProgramFpga, "bulk-out=cut:500", std::string(WriteFailed) + "LIBUSB_ERROR_PIPE"});
    // The node refuses the user (no udev rule), another process holds the interface.
    rows.push_back({Call::Open, "open=access", "Can't open device: LIBUSB_ERROR_ACCESS"});
    rows.push_back({Call::Open, "claim=busy", "Can't claim device (run as root or adjust udev rules): LIBUSB_ERROR_BUSY"});
    // Answers that are wrong rather than missing.
    const Row answers[] = {
        // A control IN answer shorter than asked fails, naming the request and the bytes.
        {Call::FirmwareVersion, "control:2=short:1", "Short reply to control request 2: 1 of 4 bytes."},
        {Call::FirmwareVersion, "control:2=short:0", "Short reply to control request 2: 0 of 4 bytes."},
        {Call::SerialNumber, "control:8=short:4", "Short reply to control request 8: 4 of 16 bytes."},
        {Call::SerialNumber, "control:8=short:15", "Short reply to control request 8: 15 of 16 bytes."},
        // A short bulk IN answer is followed by a transfer for the rest.
        {Call::ReadBlock, "bulk-in=short:100", "", "the board's bytes"},
        {Call::ReadRegister, "bulk-in=short:2", "", "0x12345678"},
        // InitB and Done levels, read as 0 when the answer is empty.
        {Call::ProgramFpga, "control:4=initb-low", "FPGA - InitB has not been toggled."},
        {Call::ProgramFpga, "control:4=short:0", "FPGA - InitB has not been toggled."},
        {Call::ProgramFpga, "control:5=done-low",
         "FPGA - Done pin has not been toggled, data corruption or invalid design."},
        {Call::ProgramFpga, "control:5=short:0",
         "FPGA - Done pin has not been toggled, data corruption or invalid design."},
        // The boot loader's read-back differs from what was written (these
        // faults count only control IN requests: @1 is the first read-back).
        {Call::DownloadFirmware, "control:0xa0=corrupt-readback", "Failure in validation."},
        {Call::DownloadFirmware, "control:0xa0=short:8", "Failure in validation."},
    };
    rows.insert(rows.end(), std::begin(answers), std::end(answers));
    return rows;
}

std::string testName(const testing::TestParamInfo<Row>& info)
{
    std::string name = std::string(nameOf(info.param.call)) + "_" + info.param.rule;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryOperationAndFault, FaultMatrix, testing::ValuesIn(rows()), testName);

} // namespace
