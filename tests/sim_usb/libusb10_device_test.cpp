// LibUsb10Device, the library's libusb layer, against virtual boards.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "libusb10.h"
#include "libusb_session.h"
#include "morvane.h"
#include "virtual_board_test.h"

namespace mvsim::test {
namespace {

// The tests here act through the library and then check the board's own event record, so they see
// what reached the device and not just what the library reports. Where set-up also leaves events
// behind, the record is cleared right before the step under test.
class LibUsb10 : public VirtualBoardTest {
protected:
    void TearDown() override
    {
        // The library's layer shuts down before the base fixture's own tear-down runs. LogLevel is
        // a global that one of the tests changes, so it goes back to 2 or the next test would
        // inherit the changed value.
        UsbDevice::deInit();
        LogLevel = 2;
        VirtualBoardTest::TearDown();
    }
    // Starts the layer and returns the bus scan.
    std::vector<std::shared_ptr<UsbDevice>> scan()
    {
        UsbDevice::init();
        return UsbDevice::enumerate();
    }
    // The only board, open, with an empty record.
    std::shared_ptr<UsbDevice> openBoard()
    {
        // The board has to be on the bus before the scan, which lists what it finds there.
        // Clearing the record afterwards drops the events of the scan and of this open, so a test
        // starts with an open device and no events.
        addBoard();
        auto devices = scan();
        // An ASSERT macro returns without a value and cannot be used in this function. After a
        // failed check at(0) throws on an empty list, which ends the test instead of reading past
        // the end.
        EXPECT_EQ(devices.size(), 1u);
        devices.at(0)->open();
        board(0).clearRecord();
        return devices.at(0);
    }
    // Looks at board 0 alone and keeps the order of the record, so a test can compare the result
    // with a sequence.
    std::vector<Event> eventsOf(Event::Kind kind)
    {
        std::vector<Event> result;
        for (const Event& e : board(0).events())
            if (e.kind == kind)
                result.push_back(e);
        return result;
    }
};

BoardConfig withIds(uint16_t vendor, uint16_t product)
{
    BoardConfig config;
    config.vendorId = vendor;
    config.productId = product;
    return config;
}

// Bus order: board b sits at port b + 1, whatever order libusb lists them in.
TEST_F(LibUsb10, ScanReturnsEveryVendorClosedInBusOrder)
{
    addBoard();
    addBoard(withIds(0x1234, 0x0abc));
    addBoard(withIds(0x1d50, 0x6018));
    auto devices = scan();
    ASSERT_EQ(devices.size(), 3u);

    LibusbSession usb;
    ASSERT_EQ(usb.devices().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(devices[i]->vendorId, board(i).config().vendorId) << i;
        EXPECT_EQ(devices[i]->productId, board(i).config().productId) << i;
        // Closed again: another handle can claim it.
        Handle other = usb.open(i);
        // Here i counts in libusb's list order, so this handle may belong to another board than
        // devices[i]. Over the three rounds every board is still claimed once, which is enough to
        // show that the scan left none of them claimed.
        ASSERT_TRUE(other);
        EXPECT_EQ(libusb_claim_interface(other.get(), 0), 0) << i;
    }
    // The scan's test open: claim, libusb's reset (release, reset, claim again), close.
    const std::vector<Event::Kind> scanned = {Event::Kind::Claim, Event::Kind::Release, Event::Kind::Reset,
                                              Event::Kind::Claim, Event::Kind::Release};
    for (std::size_t b = 0; b < 3; ++b) {
        std::vector<Event::Kind> kinds;
        for (const Event& e : board(b).events())
            kinds.push_back(e.kind);
        // The claims made in the loop above come after the scan's events in the same record, so
        // the record is cut to the first five before the comparison.
        kinds.resize(scanned.size());
        EXPECT_EQ(kinds, scanned) << "board " << b;
    }
}

TEST_F(LibUsb10, DeviceInUseIsLeftOutWithOneWarningAtLevelTwo)
{
    const struct {
        int level;
        const char* output;
    } cases[] = {{2, "WRN:    Device with V:P 1d6b:0003 already in use.\n"
                     "WRN:    Device with V:P 1234:0abc already in use.\n"
                     "WRN:    Device with V:P 1d6b:0002 already in use.\n"},
                 {1, ""}};
    // In bus order, the root hubs too: the kernel's hub driver holds them.
    addBoard();
    addBoard(withIds(0x1234, 0x0abc));
    UsbDevice::init();
    LibusbSession usb;
    std::size_t held = 0;
    for (; held < usb.devices().size(); ++held) {
        libusb_device_descriptor dd{};
        libusb_get_device_descriptor(usb.devices()[held], &dd);
        if (dd.idVendor == 0x1234)
            break;
    }
    Handle owner = usb.openClaimed(held);
    for (const auto& c : cases) {
        SCOPED_TRACE("LogLevel " + std::to_string(c.level));
        LogLevel = c.level;
        testing::internal::CaptureStdout();
        const auto devices = UsbDevice::enumerate();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0]->vendorId, DefaultVendorId);
    }
}

// The filtered scan reads every descriptor but test-opens only the devices
// with the ids asked for, in the bus order of the whole scan; a device of
// other ids, same vendor or not, sees nothing at all.
TEST_F(LibUsb10, FilteredScanOpensOnlyTheMatchingDevicesInBusOrder)
{
    addBoard(withIds(0x1234, 0x0abc));
    addBoard();
    // Same vendor, other product: a filter that compared the vendor alone would open this board
    // too.
    addBoard(withIds(DefaultVendorId, 0x00f2));
    addBoard();
    UsbDevice::init();
    const auto devices = UsbDevice::enumerate(DefaultVendorId, DefaultProductId);
    ASSERT_EQ(devices.size(), 2u);

    const std::vector<Event::Kind> scanned = {Event::Kind::Claim, Event::Kind::Release, Event::Kind::Reset,
                                              Event::Kind::Claim, Event::Kind::Release};
    for (std::size_t b = 0; b < boardCount(); ++b) {
        std::vector<Event::Kind> kinds;
        for (const Event& e : board(b).events())
            kinds.push_back(e.kind);
        const bool matching = board(b).config().vendorId == DefaultVendorId &&
                              board(b).config().productId == DefaultProductId;
        EXPECT_EQ(kinds, matching ? scanned : std::vector<Event::Kind>{}) << "board " << b;
        // The first claim and the one after the reset make two. The whole record is compared
        // without a cut, since nothing but the scan has touched the boards so far.
        EXPECT_EQ(board(b).counters().claims, matching ? 2u : 0u) << "board " << b;
        EXPECT_EQ(board(b).counters().resets, matching ? 1u : 0u) << "board " << b;
        // The search below recognises a board by a claim count other than zero, so the scan's
        // claims must be gone first.
        board(b).clearRecord();
    }

    // Bus order: the matching boards 1 and 3, at ports 2 and 4.
    const std::vector<std::size_t> expected{1, 3};
    // Boards 1 and 3 have the same ids, so the device objects cannot be told apart by their
    // fields. Each one is opened alone and the board that counts a claim is noted; clearing the
    // records after the close keeps that claim out of the next round.
    std::vector<std::size_t> order;
    for (const auto& device : devices) {
        EXPECT_EQ(device->vendorId, DefaultVendorId);
        EXPECT_EQ(device->productId, DefaultProductId);
        device->open(); // the board it reaches counts the claim
        for (std::size_t b = 0; b < boardCount(); ++b)
            if (board(b).counters().claims != 0)
                order.push_back(b);
        device->close();
        for (std::size_t b = 0; b < boardCount(); ++b)
            board(b).clearRecord();
    }
    EXPECT_EQ(order, expected);
}

// The in-use warning stays for a matching device; a held device of other ids
// is not touched, so it gives none.
TEST_F(LibUsb10, FilteredScanWarnsOnlyAboutAMatchingDeviceInUse)
{
    // With the foreign board held, the matching one is found and nothing is printed. With the
    // matching board held, the result is empty and the warning names its ids.
    const struct {
        uint16_t heldVendor;
        std::size_t found;
        const char* output;
    } cases[] = {{0x1234, 1, ""}, {DefaultVendorId, 0, "WRN:    Device with V:P 04b4:00f1 already in use.\n"}};
    addBoard();
    addBoard(withIds(0x1234, 0x0abc));
    UsbDevice::init();
    LibusbSession usb;
    for (const auto& c : cases) {
        SCOPED_TRACE("held vendor " + std::to_string(c.heldVendor));
        std::size_t held = 0;
        for (libusb_device_descriptor dd{}; held < usb.devices().size(); ++held) {
            libusb_get_device_descriptor(usb.devices()[held], &dd);
            if (dd.idVendor == c.heldVendor)
                break;
        }
        // The handle closes at the end of the round, so each case runs with a single device held.
        const Handle owner = usb.openClaimed(held);
        testing::internal::CaptureStdout();
        const auto devices = UsbDevice::enumerate(DefaultVendorId, DefaultProductId);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(devices.size(), c.found);
    }
}

// A second open would lose the first handle and its claim; a closed object has
// no handle to give libusb.
TEST_F(LibUsb10, OpenTwiceAndTransfersWhenClosedAreRefused)
{
    const auto device = openBoard();
    // Returns the exception's text up to the last " [", or an empty string when the call does not
    // throw. Without that mark rfind gives npos and the whole text is kept.
    const auto messageOf = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::exception& e) {
            const std::string text = e.what();
            return text.substr(0, text.rfind(" ["));
        }
        return "";
    };
    EXPECT_EQ(messageOf([&] { device->open(); }), "Device already open.");
    // openBoard() left the record empty, so this shows that the refusal came before anything was
    // sent to the board.
    EXPECT_TRUE(board(0).events().empty());
    uint8_t byte = 0;
    EXPECT_EQ(messageOf([&] { device->vendor(true, 2, 4, 0, &byte, 1); }), ""); // still the first handle
    device->close();
    board(0).clearRecord();
    EXPECT_EQ(messageOf([&] { device->vendor(true, 2, 4, 0, &byte, 1); }), "Device not open.");
    EXPECT_EQ(messageOf([&] { device->bulk(false, 2, &byte, 1); }), "Device not open.");
    EXPECT_EQ(messageOf([&] { device->resetEndPoint(true, 6); }), "Device not open.");
    EXPECT_EQ(messageOf([&] { device->resetDevice(); }), "Device not open.");
    EXPECT_TRUE(board(0).events().empty());
    EXPECT_NO_THROW(device->open()); // and it opens again
}

TEST_F(LibUsb10, CloseOfAClosedDeviceDoesNothing)
{
    addBoard();
    auto devices = scan();
    ASSERT_EQ(devices.size(), 1u);
    board(0).clearRecord();
    EXPECT_NO_THROW(devices[0]->close()); // closed by the scan, never opened since
    EXPECT_TRUE(board(0).events().empty());
    devices[0]->open();
    devices[0]->close();
    // Drops the events of the open and the first close, so that just the second close is looked
    // at.
    board(0).clearRecord();
    EXPECT_NO_THROW(devices[0]->close());
    EXPECT_TRUE(board(0).events().empty());

    LibusbSession usb;
    ASSERT_EQ(usb.devices().size(), 1u);
    {
        // Built straight from a libusb device, not by a scan. The block destroys it while the
        // session's context still exists and before the last check, so its destructor must leave
        // the board alone as well.
        LibUsb10Device never(usb.devices()[0]); // never opened at all; holds its own reference
        EXPECT_NO_THROW(never.close());
        EXPECT_NO_THROW(never.close());
    }
    EXPECT_TRUE(board(0).events().empty());
}

TEST_F(LibUsb10, BulkOfLengthZeroIsOneTransfer)
{
    auto device = openBoard();
    // A loop that runs while bytes are left would send nothing for length 0. The record must still
    // show one transfer.
    device->bulk(false, 2, nullptr, 0);
    const auto out = eventsOf(Event::Kind::BulkOut);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].length, 0u);
}

TEST_F(LibUsb10, BulkInThatArrivesInPiecesCompletes)
{
    auto device = openBoard();
    std::vector<uint8_t> data = pattern(8192, 9), header = blockHeader(0, 8192, false), back(8192);
    board(0).writeMemory(0, data);
    // The pieces add up to the full 8192 bytes. The library has to go on reading 5192 bytes at
    // offset 3000; if it stopped after the first piece, the rest of back would stay zero.
    board(0).addFault(parseFault("bulk-in=split:3000,5192"));
    device->bulk(false, 2, header.data(), 8192);
    device->bulk(true, 6, back.data(), 8192);
    EXPECT_EQ(back, data);
    std::vector<std::size_t> pieces;
    for (const Event& e : eventsOf(Event::Kind::BulkIn))
        pieces.push_back(e.actual);
    EXPECT_EQ(pieces, (std::vector<std::size_t>{3000, 5192}));
}

TEST_F(LibUsb10, BulkReadTimeOutRaisesLibusbsName)
{
    auto device = openBoard();
    // No header packet is sent in this test, so the board has no data to return and the read can
    // end only by the time-out, set here to 200 ms to keep the test short.
    device->setTimeout(200);
    std::vector<uint8_t> buffer(8192);
    try {
        device->bulk(true, 6, buffer.data(), 8192);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT");
    }
}

TEST_F(LibUsb10, VendorRequestTypesFollowTheDirection)
{
    auto device = openBoard();
    uint8_t version[4] = {};
    std::vector<uint8_t> userId = pattern(64, 4);
    device->vendor(true, 2, 4, 0, version, 4);
    device->vendor(false, 7, 64, 0, userId.data(), 64);
    const auto control = eventsOf(Event::Kind::Control);
    ASSERT_EQ(control.size(), 2u);
    // Bit 7 gives the direction and 0x40 marks a vendor request to the device: 0x80 | 0x40 = 0xC0
    // for a read, 0x40 alone for a write.
    EXPECT_EQ(control[0].setup.requestType, 0xC0);
    EXPECT_EQ(control[0].setup.request, 2);
    EXPECT_EQ(control[1].setup.requestType, 0x40);
    EXPECT_EQ(control[1].setup.request, 7);
    EXPECT_EQ(control[1].data, userId);
}

TEST_F(LibUsb10, ResetEndPointClearsTheAddressedHalt)
{
    auto device = openBoard();
    device->resetEndPoint(true, 6);
    device->resetEndPoint(false, 2);
    const auto halts = eventsOf(Event::Kind::ClearHalt);
    ASSERT_EQ(halts.size(), 2u);
    // The endpoint address is the number with bit 7 set for IN, so 6 becomes 0x86 while OUT
    // endpoint 2 stays 0x02.
    EXPECT_EQ(halts[0].endpoint, 0x86);
    EXPECT_EQ(halts[1].endpoint, 0x02);
}

TEST_F(LibUsb10, TimeoutStartsAt1000AndZeroWaitsWithoutLimit)
{
    auto device = openBoard();
    EXPECT_EQ(device->getTimeout(), 1000);
    device->setTimeout(250);
    EXPECT_EQ(device->getTimeout(), 250);
    device->setTimeout(0);
    EXPECT_EQ(device->getTimeout(), 0);

    // The answer comes after 1.2 s, later than the default time-out: only a
    // time-out of 0 handed to libusb as 0 waits for it.
    const std::vector<uint8_t> header = blockHeader(0, 8192, false);
    // The header is handed to the board directly, so the device object is used by one thread only.
    // It is captured by reference and must live until the join.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        std::size_t actual = 0;
        board(0).bulkOut(BulkOutEndpoint, header, actual);
    });
    std::vector<uint8_t> buffer(8192);
    const auto start = std::chrono::steady_clock::now();
    // The macro also catches a throw. An exception that left the test here would destroy a thread
    // not yet joined, which ends the whole process.
    EXPECT_NO_THROW(device->bulk(true, 6, buffer.data(), 8192));
    late.join();
    // The thread's sleep may begin shortly before start is taken, so the bound is 100 ms below the
    // 1200 ms delay, yet still above the default time-out of 1000.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));
}

} // namespace
} // namespace mvsim::test
