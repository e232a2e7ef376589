// The companion library's listing against virtual boards: what it reports,
// and that it never opens, claims or resets a device.
#include <gtest/gtest.h>

#include <libusb.h>

#include <string>
#include <vector>

#include "board.h"
#include "morvane-util.h"
#include "virtual_board_test.h"

namespace {

// Adds a listing helper to the virtual boards, so that tests can ask for boards by their ids and
// get a vector back.
class Listing : public mvsim::VirtualBoardTest {
protected:
    std::vector<MvuBoard> list(int vendorId, int productId)
    {
        // The first call passes no array and a capacity of 0, which only counts. The second fills
        // an array of that size.
        int count = -1;
        EXPECT_EQ(MvuListBoards(vendorId, productId, nullptr, 0, &count), MVU_OK) << MvuLastErrorText();
        // If the first call fails, count may still be -1; the clamp keeps it from turning into a
        // huge size.
        std::vector<MvuBoard> boards(static_cast<std::size_t>(std::max(count, 0)));
        EXPECT_EQ(MvuListBoards(vendorId, productId, boards.data(), count, &count), MVU_OK) << MvuLastErrorText();
        boards.resize(static_cast<std::size_t>(count));
        return boards;
    }
};

// A libusb handle of this process on the board at address, as a program holds a board.
class Holder {
public:
    // Opens the device in a libusb context of its own, apart from the one the listing uses. If no
    // device has the address, handle_ stays null and the test is marked as failed.
    explicit Holder(uint8_t address)
    {
        EXPECT_EQ(libusb_init(&context_), 0);
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &list);
        for (ssize_t i = 0; i < count; ++i) {
            if (libusb_get_device_address(list[i]) == address) {
                EXPECT_EQ(libusb_open(list[i], &handle_), 0);
            }
        }
        // The 1 also drops the list's references to the devices. The opened one stays valid, since
        // its handle holds a reference of its own.
        libusb_free_device_list(list, 1);
        EXPECT_NE(handle_, nullptr);
    }
    // The handle has to be closed before its context ends. Closing it also gives up a claim, which
    // the tests use to free the board.
    ~Holder()
    {
        if (handle_)
            libusb_close(handle_);
        libusb_exit(context_);
    }
    // A copy would close the same handle and end the same context a second time.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Claims interface 0 and returns libusb's code, so a test can expect a refusal as well as
    // success.
    int claim() { return handle_ ? libusb_claim_interface(handle_, 0) : LIBUSB_ERROR_NO_DEVICE; }

private:
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
};

TEST_F(Listing, ReportsIdsPlaceSpeedSerialAndAccessOfMatchingBoards)
{
    // The boards take ports 1-1, 1-2 and 1-3 with addresses 2, 3 and 4. The boot loader sits in
    // the middle, so the second match must show 1-3 and 4, not its index in the result.
    addBoard(mvsim::BoardConfig::withSerial("FIRST1"));
    addBoard(mvsim::BoardConfig::bootloaderBoard());
    addBoard(mvsim::BoardConfig::withSerial("THIRD3"));

    const auto boards = list(mvsim::DefaultVendorId, mvsim::DefaultProductId);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_STREQ(boards[0].port_path, "1-1");
    EXPECT_EQ(boards[0].address, 2);
    EXPECT_STREQ(boards[0].serial, "FIRST1");
    EXPECT_STREQ(boards[1].port_path, "1-3");
    EXPECT_EQ(boards[1].address, 4);
    EXPECT_STREQ(boards[1].serial, "THIRD3");
    for (const MvuBoard& b : boards) {
        EXPECT_EQ(b.vendor_id, mvsim::DefaultVendorId);
        EXPECT_EQ(b.product_id, mvsim::DefaultProductId);
        EXPECT_EQ(b.bus, 1);
        // 5000 Mbit/s is the rate of USB SuperSpeed.
        EXPECT_EQ(b.speed_mbps, 5000);
        EXPECT_EQ(b.access, MVU_ACCESS_USABLE) << MvuAccessText(b.access);
    }
    const auto loaders = list(mvsim::DefaultVendorId, mvsim::BootloaderProductId);
    ASSERT_EQ(loaders.size(), 1u);
    EXPECT_STREQ(loaders[0].port_path, "1-2");
    // With -1 for both ids nothing is filtered, so the boot loader is counted too.
    EXPECT_EQ(list(-1, -1).size(), 3u);

    // Listing touched no board.
    for (std::size_t i = 0; i < boardCount(); ++i) {
        EXPECT_EQ(board(i).counters().claims, 0u);
        EXPECT_EQ(board(i).counters().resets, 0u);
        // The serials were reported although no control transfer was counted on any board.
        EXPECT_EQ(board(i).counters().controlTransfers, 0u);
    }
}

TEST_F(Listing, CountsBeyondTheCapacityAndRefusesBadArguments)
{
    addBoards(3);
    MvuBoard one{};
    int count = 0;
    // There is room for one board but three are present: the first is filled in, and count tells
    // the caller how much room a full list needs.
    ASSERT_EQ(MvuListBoards(-1, -1, &one, 1, &count), MVU_OK);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(one.port_path, "1-1");

    // The first value beyond 16 bits.
    EXPECT_EQ(MvuListBoards(0x10000, -1, &one, 1, &count), MVU_ERROR);
    EXPECT_STREQ(MvuLastErrorText(), "vendor and product ids must be 0..0xffff, or -1 for any");
    // A null array is refused once the capacity is above 0; with 0 it is the counting call that
    // list makes.
    EXPECT_EQ(MvuListBoards(-1, -1, nullptr, 1, &count), MVU_ERROR);
    EXPECT_EQ(MvuListBoards(-1, -1, &one, 1, &count), MVU_OK);
    EXPECT_STREQ(MvuLastErrorText(), "") << "a success clears the text";
}

TEST_F(Listing, BoardWithAClaimedInterfaceIsClaimedUntilItsHolderCloses)
{
    addBoards(2);
    {
        // Addresses begin at 2, so 3 is the second board, boards[1] in the listing.
        Holder holder(3);
        ASSERT_EQ(holder.claim(), 0);
        const auto boards = list(-1, -1);
        ASSERT_EQ(boards.size(), 2u);
        EXPECT_EQ(boards[0].access, MVU_ACCESS_USABLE) << MvuAccessText(boards[0].access);
        EXPECT_EQ(boards[1].access, MVU_ACCESS_CLAIMED) << MvuAccessText(boards[1].access);
        EXPECT_STREQ(MvuAccessText(boards[1].access), "claimed by another process");
    }
    // The holder's block has ended, so its handle is closed and both boards must be usable again.
    for (const MvuBoard& b : list(-1, -1))
        EXPECT_EQ(b.access, MVU_ACCESS_USABLE) << b.port_path << ": " << MvuAccessText(b.access);
    EXPECT_EQ(board(1).counters().claims, 1u) << "only the holder's claim";
}

} // namespace

namespace {

// The faults that stand for a missing udev rule and for another program's
// claim show in the listing, and the listing sets off neither.
TEST_F(Listing, NamesANodeThatRefusesAndABoardHeldElsewhere)
{
    addBoards(2);
    // The fault makes the board refuse to be opened, which the listing must report as missing
    // permission.
    board(1).addFault(mvsim::parseFault("open=access"));
    auto boards = list(-1, -1);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].access, MVU_ACCESS_USABLE) << MvuAccessText(boards[0].access);
    EXPECT_EQ(boards[1].access, MVU_ACCESS_NO_PERMISSION) << MvuAccessText(boards[1].access);
    // The listing found the refusal without an open being counted on the board.
    EXPECT_EQ(board(1).counters().opens, 0u);

    board(0).addFault(mvsim::parseFault("claim=busy"));
    {
        // Address 2 is board 0, the one with the claim fault.
        Holder holder(2);
        EXPECT_EQ(holder.claim(), LIBUSB_ERROR_BUSY);
        // After the refused claim the listing shows the board as claimed, although this handle did
        // not get the interface.
        boards = list(-1, -1);
        EXPECT_EQ(boards[0].access, MVU_ACCESS_CLAIMED) << "refused as busy: " << MvuAccessText(boards[0].access);
        // The fault refuses one claim only, so the second one on the same handle succeeds.
        EXPECT_EQ(holder.claim(), 0);
    }
    boards = list(-1, -1);
    EXPECT_EQ(boards[0].access, MVU_ACCESS_USABLE) << "the holder let go: " << MvuAccessText(boards[0].access);
}

} // namespace
