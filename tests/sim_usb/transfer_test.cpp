// Control and bulk transfers through the emulated usbfs.
#include <gtest/gtest.h>

#include <chrono>

#include "libusb_session.h"
#include "virtual_board_test.h"

namespace mvsim::test {
namespace {

// Each test begins with one virtual board, opened and claimed through libusb, whose record was
// emptied after the opening. The event counts in the tests therefore cover the test's own
// transfers and none from the set-up.
class Transfers : public VirtualBoardTest {
protected:
    void SetUp() override
    {
        VirtualBoardTest::SetUp();
        addBoard();
        usb_ = std::make_unique<LibusbSession>();
        handle_ = usb_->openClaimed(0);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // handle() without checking it for null.
        ASSERT_TRUE(handle_);
        board(0).clearRecord();
    }
    void TearDown() override
    {
        // The handle is closed before the session that opened it, and both are gone before the
        // base class tears down its part.
        handle_.reset();
        usb_.reset();
        VirtualBoardTest::TearDown();
    }
    libusb_device_handle* handle() const { return handle_.get(); }

private:
    std::unique_ptr<LibusbSession> usb_;
    Handle handle_;
};

TEST_F(Transfers, VendorRequestOutIsRecordedWithItsData)
{
    std::vector<uint8_t> userId = pattern(64, 7);
    // 0x40 is a vendor request from host to device. libusb returns the number of data bytes moved,
    // so 64 means the whole id went out.
    ASSERT_EQ(libusb_control_transfer(handle(), 0x40, 7, 64, 0, userId.data(), 64, 1000), 64);
    const auto events = board(0).events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Kind::Control);
    EXPECT_EQ(events[0].setup.requestType, 0x40);
    EXPECT_EQ(events[0].setup.request, 7);
    EXPECT_EQ(events[0].setup.value, 64);
    EXPECT_EQ(events[0].setup.length, 64);
    EXPECT_EQ(events[0].data, userId);
    const auto record = board(0).userIdRecord();
    // Compares as many bytes as the record holds, which must be no more than the 64 sent.
    EXPECT_TRUE(std::equal(record.begin(), record.end(), userId.begin()));
}

TEST_F(Transfers, VendorRequestInDeliversTheBoardsAnswer)
{
    board(0).setFirmwareVersion({3, 7, 0, 0});
    uint8_t version[4] = {};
    ASSERT_EQ(libusb_control_transfer(handle(), 0xC0, 2, 4, 0, version, 4, 1000), 4);
    EXPECT_EQ(version[0], 3);
    EXPECT_EQ(version[1], 7);
    const auto events = board(0).events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].setup.requestType, 0xC0);
    EXPECT_EQ(events[0].setup.request, 2);
}

// 8 KiB, and the largest block (0xFFFFFF bytes: a 16 MiB + 8 KiB OUT transfer
// with its header, a 16 MiB IN transfer) arrive byte for byte.
TEST_F(Transfers, BlockRoundTripsAreExact)
{
    for (const std::size_t size : {std::size_t{8192}, std::size_t{0xFFFFFF}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        // Emptied for each size, so that the two commands and the byte counter below belong to
        // this round.
        board(0).clearRecord();
        std::vector<uint8_t> data = pattern(size, static_cast<uint32_t>(size));
        ASSERT_EQ(blockWrite(handle(), 0x100000, data), 0);
        EXPECT_TRUE(board(0).readMemory(0x100000, size) == data);
        std::vector<uint8_t> back;
        ASSERT_EQ(blockRead(handle(), 0x100000, size, back), 0);
        // The IN transfer is longer than the block (16 MiB for 0xFFFFFF bytes), so what follows
        // the block is cut off before the comparison.
        back.resize(size);
        EXPECT_TRUE(back == data);

        const auto commands = board(0).blockCommands();
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_TRUE(commands[0].write);
        EXPECT_FALSE(commands[1].write);
        EXPECT_EQ(commands[1].length, size);
        EXPECT_EQ(board(0).counters().bulkInBytes, padded(size));
    }
}

TEST_F(Transfers, InWithNothingToDeliverTimesOut)
{
    std::vector<uint8_t> buffer(8192);
    // Starts at -1 so that the 0 expected below must have been written by libusb.
    int moved = -1;
    const auto start = std::chrono::steady_clock::now();
    const int r = libusb_bulk_transfer(handle(), BulkInEndpoint, buffer.data(), 8192, &moved, 200);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(r, LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(moved, 0);
    // 10 ms below the 200 ms timeout leaves room for clock granularity; the upper bound shows that
    // the call did not hang.
    EXPECT_GE(ms.count(), 190);
    EXPECT_LT(ms.count(), 1000);
    // The endpoint still works afterwards.
    const std::vector<uint8_t> data = pattern(8192, 3);
    ASSERT_EQ(blockWrite(handle(), 0, data), 0);
    ASSERT_EQ(blockRead(handle(), 0, 8192, buffer), 0);
    EXPECT_EQ(buffer, data);
}

TEST_F(Transfers, ClearHaltReachesTheBoard)
{
    for (const uint8_t endpoint : {BulkInEndpoint, BulkOutEndpoint})
        EXPECT_EQ(libusb_clear_halt(handle(), endpoint), 0);
    // The events are expected in the order of the calls: IN first, then OUT.
    const auto events = board(0).events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].endpoint, BulkInEndpoint);
    EXPECT_EQ(events[1].endpoint, BulkOutEndpoint);
    EXPECT_EQ(board(0).counters().clearHalts, 2u);
}

} // namespace
} // namespace mvsim::test
