// Enumeration, handles, and what a board held elsewhere looks like.
#include <libusb.h>

#include <memory>

#include "board_test.h"

namespace {

constexpr int First = -833531904;

class Enumeration : public BoardTest {};

TEST_F(Enumeration, MatchingBoardsGetIndicesAndHandlesCountSeparately)
{
    addBoard();
    mvsim::BoardConfig other;
    other.vendorId = 0x1234;
    other.productId = 0x0abc;
    addBoard(other);
    addBoard();
    ASSERT_EQ(MvInit(), 0);

    int handle = 0;
    EXPECT_EQ(message(MvOpen(0, &handle)), "Enum id out of range."); // before any enumeration uses up an error id
    int count = -1;
    ASSERT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
    EXPECT_EQ(count, 2);
    for (int bad : {2, -1})
        EXPECT_EQ(message(MvOpen(bad, &handle)), "Enum id out of range.");
    EXPECT_EQ(handle, 0); // not written by a failed open

    int h0 = 0, h1 = 0;
    ASSERT_EQ(MvOpen(0, &h0), 0);
    ASSERT_EQ(MvOpen(1, &h1), 0);
    EXPECT_EQ(h0, First); // three failures came before, handles count on their own
    EXPECT_EQ(h1, First + 1);

    ASSERT_EQ(MvEnumerate(0x1234, 0x0abc, &count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(MvEnumerate(0x1234, 0x0abd, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(message(MvOpen(0, &handle)), "Enum id out of range.");
}

// Only boards with the ids asked for are test-opened: devices of other ids on
// the same bus, idle or held by another program, see no claim and no reset
// and give no warning.
TEST_F(Enumeration, DevicesOfOtherIdsAreLeftAlone)
{
    mvsim::BoardConfig other;
    other.vendorId = 0x1234;
    other.productId = 0x0abc;
    mvsim::BoardConfig sameVendor;
    sameVendor.productId = 0x00f2;
    addBoard(other);
    addBoard();
    addBoard(sameVendor);
    addBoard(other);
    ASSERT_EQ(MvInit(), 0);

    // Another program holds the last board.
    libusb_context* elsewhere = nullptr;
    ASSERT_EQ(libusb_init(&elsewhere), 0);
    libusb_device_handle* holder = libusb_open_device_with_vid_pid(elsewhere, 0x1234, 0x0abc);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(libusb_claim_interface(holder, 0), 0);
    for (std::size_t b = 0; b < boardCount(); ++b)
        board(b).clearRecord();

    testing::internal::CaptureStdout();
    int count = -1;
    ASSERT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count, 1);
    for (std::size_t b : {0, 2, 3}) {
        EXPECT_EQ(board(b).counters().claims, 0u) << "board " << b;
        EXPECT_EQ(board(b).counters().resets, 0u) << "board " << b;
    }
    EXPECT_EQ(board(1).counters().resets, 1u); // the matching board's test open

    libusb_release_interface(holder, 0);
    libusb_close(holder);
    libusb_exit(elsewhere);
}

TEST_F(Enumeration, SecondOpenOfAnOpenBoardIsRefused)
{
    const int h = openOne();
    int second = 0;
    EXPECT_EQ(message(MvOpen(0, &second)), "Device already open.");
    EXPECT_EQ(second, 0);
    uint32_t value = 0;
    EXPECT_EQ(MvWriteRegister(h, 4, 99), 0);
    EXPECT_EQ(MvReadRegister(h, 4, &value), 0);
    EXPECT_EQ(value, 99u);
}

TEST_F(Enumeration, OpenBoardIsLeftOutOfANewListWithOneWarning)
{
    const auto handles = openBoards(2);
    for (int level : {2, 1}) {
        MvSetLogLevel(level);
        testing::internal::CaptureStdout();
        int count = -1;
        ASSERT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count, 0);
        EXPECT_EQ(out, level == 2 ? "WRN:    Device with V:P 04b4:00f1 already in use.\n"
                                    "WRN:    Device with V:P 04b4:00f1 already in use.\n"
                                  : "");
    }
    // The open boards and their handles keep working.
    for (int h : handles)
        EXPECT_EQ(MvWriteRegister(h, 0, 1), 0);
}

TEST_F(Enumeration, CloseThenOpenTheSameIndexAgain)
{
    const int h = openOne();
    ASSERT_EQ(MvClose(h), 0);
    uint32_t value = 0;
    uint8_t data[4] = {};
    char buffer[MV_TEXT_BUFFER_SIZE];
    int n = 0;
    // A closed handle is invalid everywhere.
    for (int id : {MvClose(h), MvReadRegister(h, 0, &value), MvWriteRegister(h, 0, 0), MvReadBlock(h, 0, data, 4, 0),
                   MvWriteBlock(h, 0, data, 4, 0), MvSetTimeout(h, 5), MvGetSerialNumber(h, buffer),
                   MvGetFirmwareVersion(h, &n, &n, &n), MvResetFpga(h), MvProgramFpgaFromMemory(h, data, 4, 0)})
        EXPECT_EQ(message(id), "Invalid handle.");

    int again = 0;
    ASSERT_EQ(MvOpen(0, &again), 0);
    EXPECT_EQ(again, h + 1);
    EXPECT_EQ(MvWriteRegister(again, 0, 7), 0);
}

TEST_F(Enumeration, CleanupRetiresHandlesAndTheList)
{
    const int h = openOne();
    ASSERT_EQ(MvCleanup(), 0);
    uint32_t value = 0;
    EXPECT_EQ(message(MvReadRegister(h, 0, &value)), "Invalid handle.");
    ASSERT_EQ(MvInit(), 0);
    int handle = 0;
    EXPECT_EQ(message(MvOpen(0, &handle)), "Enum id out of range.");
    int count = 0;
    ASSERT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
    EXPECT_EQ(count, 1); // the board was closed by the cleanup, so it is free again
    ASSERT_EQ(MvOpen(0, &handle), 0);
}

// A claim held by another libusb handle makes the open fail with the claim's text.
TEST_F(Enumeration, BusyInterfaceGivesTheClaimText)
{
    addBoard();
    ASSERT_EQ(MvInit(), 0);
    int count = 0;
    ASSERT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
    ASSERT_EQ(count, 1);

    libusb_context* other = nullptr;
    ASSERT_EQ(libusb_init(&other), 0);
    libusb_device_handle* holder = libusb_open_device_with_vid_pid(other, mvsim::DefaultVendorId, mvsim::DefaultProductId);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(libusb_claim_interface(holder, 0), 0);

    int handle = 0;
    EXPECT_EQ(text(MvOpen(0, &handle)), "Can't claim device (run as root or adjust udev rules): LIBUSB_ERROR_BUSY");
    EXPECT_EQ(handle, 0);

    // Once the other holder lets go, the same index opens (the failed open kept nothing).
    libusb_release_interface(holder, 0);
    libusb_close(holder);
    libusb_exit(other);
    ASSERT_EQ(MvOpen(0, &handle), 0);
    EXPECT_EQ(MvWriteRegister(handle, 0, 1), 0);
}

class RepeatedInit : public BoardTest {};

TEST_F(RepeatedInit, KeepsOpenBoardsAndTheList)
{
    const int h = openOne();
    ASSERT_EQ(MvInit(), 0);
    ASSERT_EQ(MvWriteRegister(h, 0x40, 0xCAFE), 0);
    uint32_t value = 0;
    ASSERT_EQ(MvReadRegister(h, 0x40, &value), 0);
    EXPECT_EQ(value, 0xCAFEu);
    int again = 0; // the enumeration list is kept too: index 0 is still this board
    EXPECT_EQ(message(MvOpen(0, &again)), "Device already open.");
}

} // namespace
