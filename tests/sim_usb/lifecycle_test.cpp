// Boards that leave the bus and come back, seen through the real libusb: its
// hotplug events, its device list and the transfers of a handle held across.
#include <gtest/gtest.h>

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "faults.h"
#include "libusb_session.h"
#include "virtual_board_test.h"

namespace mvsim::test {
namespace {

using namespace std::chrono_literals;

// Describes a departure as well as an arrival; arrived tells them apart. When no event comes in
// time, next() returns one with every field zero.
struct Arrival {
    bool arrived;
    uint16_t productId;
    uint8_t address;
    uint8_t port;
};

// libusb's hotplug events for every device, and handles opened by address.
class Watcher {
public:
    Watcher()
    {
        EXPECT_EQ(libusb_init(&context_), 0);
        EXPECT_TRUE(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG));
        // Without the enumerate flag libusb reports changes from now on and not the devices
        // already present, so the first event a test gets belongs to its own unplug or plug.
        EXPECT_EQ(libusb_hotplug_register_callback(
                      context_,
                      static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                        LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                      LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                      LIBUSB_HOTPLUG_MATCH_ANY, &Watcher::event, this, &callback_),
                  0);
    }
    ~Watcher()
    {
        // Handles must be closed before their context ends, and the callback holds a pointer to
        // this object, so it is removed before the object goes away.
        handles_.clear();
        libusb_hotplug_deregister_callback(context_, callback_);
        libusb_exit(context_);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The next event, waiting up to 5 s; a test failure when none comes.
    Arrival next()
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (events_.empty() && std::chrono::steady_clock::now() < end) {
            // Waits in slices of 20 ms so that the 5 s limit is checked between them. libusb calls
            // event() from inside this call, on the same thread, so the queue needs no lock.
            // Events that turn up during a transfer wait in the queue for a later next().
            timeval tv{0, 20000};
            libusb_handle_events_timeout_completed(context_, &tv, nullptr);
        }
        if (events_.empty()) {
            ADD_FAILURE() << "no hotplug event within 5 s";
            return {};
        }
        Arrival a = events_.front();
        events_.pop_front();
        return a;
    }

    std::vector<uint8_t> addresses() const
    {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_, &list);
        std::vector<uint8_t> result;
        for (ssize_t i = 0; i < n; ++i)
            result.push_back(libusb_get_device_address(list[i]));
        libusb_free_device_list(list, 1);
        std::ranges::sort(result);
        return result;
    }

    // The returned pointer is owned by handles_ and stays valid until the Watcher is destroyed,
    // even after the device has left the bus; the caller must not close it.
    libusb_device_handle* openClaimed(uint8_t address)
    {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_, &list);
        libusb_device_handle* handle = nullptr;
        for (ssize_t i = 0; i < n; ++i)
            if (libusb_get_device_address(list[i]) == address && libusb_open(list[i], &handle) == 0)
                handles_.emplace_back(handle);
        // The unref drops the list's references, but an open handle keeps its own to the device.
        libusb_free_device_list(list, 1);
        // A handle that opened but could not be claimed is already in handles_ and is closed with
        // the others.
        if (!handle || libusb_claim_interface(handle, 0) != 0) {
            ADD_FAILURE() << "cannot open and claim the device at address " << int(address);
            return nullptr;
        }
        return handle;
    }

private:
    static int event(libusb_context*, libusb_device* device, libusb_hotplug_event kind, void* self)
    {
        libusb_device_descriptor d{};
        // libusb keeps the descriptor in memory, so the product id can be read for a device that
        // has just left.
        libusb_get_device_descriptor(device, &d);
        static_cast<Watcher*>(self)->events_.push_back({kind == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, d.idProduct,
                                                        libusb_get_device_address(device),
                                                        libusb_get_port_number(device)});
        // Returning 0 keeps the callback registered; 1 would remove it after the first event.
        return 0;
    }

    libusb_context* context_ = nullptr;
    libusb_hotplug_callback_handle callback_{};
    std::deque<Arrival> events_;
    std::vector<Handle> handles_;
};

class Lifecycle : public VirtualBoardTest {};

TEST_F(Lifecycle, UnpluggedBoardLeavesAndComesBackOnItsPortWithANewAddress)
{
    addBoards(2);
    Watcher usb;
    libusb_device_handle* held = usb.openClaimed(2);
    ASSERT_NE(held, nullptr);

    testbed().unplug(0);
    EXPECT_FALSE(testbed().present(0));
    const Arrival left = usb.next();
    EXPECT_FALSE(left.arrived);
    EXPECT_EQ(left.address, 2);
    EXPECT_EQ(usb.addresses(), (std::vector<uint8_t>{1, 1, 3})) << "the root hubs and board 1";
    std::vector<uint8_t> out;
    EXPECT_EQ(blockRead(held, 0, 16, out), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_release_interface(held, 0), LIBUSB_ERROR_NO_DEVICE);

    testbed().plug(0);
    const Arrival back = usb.next();
    EXPECT_TRUE(back.arrived);
    EXPECT_EQ(back.address, 4) << "a new address, as the kernel gives";
    EXPECT_EQ(back.port, 1) << "the same port";
    libusb_device_handle* again = usb.openClaimed(4);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(blockWrite(again, 0x40, pattern(64, 7)), 0);
    EXPECT_EQ(board(0).readMemory(0x40, 64), pattern(64, 7));
}

TEST_F(Lifecycle, BootLoaderThatStartsItsImageComesBackAsAFirmwareBoard)
{
    Testbed::Options options;
    options.reenumerate = 30ms;
    // Gives the configuration of the board that replaces the boot loader. Board 0 gets the serial
    // "FW0", which is read back at the end to show that this function supplied it.
    options.firmwareBoard = [](std::size_t index) { return BoardConfig::withSerial("FW" + std::to_string(index)); };
    remakeTestbed(options);
    addBoard(BoardConfig::bootloaderBoard());
    Watcher usb;
    libusb_device_handle* loader = usb.openClaimed(2);
    ASSERT_NE(loader, nullptr);
    // Request 0xA0 with no data: start at the address in wValue/wIndex.
    EXPECT_EQ(libusb_control_transfer(loader, 0x40, 0xa0, 0x0100, 0x4000, nullptr, 0, 1000), 0);

    const Arrival left = usb.next();
    EXPECT_FALSE(left.arrived);
    EXPECT_EQ(left.productId, BootloaderProductId);
    const Arrival back = usb.next();
    EXPECT_TRUE(back.arrived);
    EXPECT_EQ(back.productId, DefaultProductId);
    // wIndex holds the upper half of the address and wValue the lower: 0x4000 and 0x0100 make
    // 0x40000100.
    EXPECT_EQ(testbed().firmwareStart(0), 0x40000100u);
    EXPECT_FALSE(board(0).config().bootloader);
    libusb_device_handle* firmware = usb.openClaimed(back.address);
    ASSERT_NE(firmware, nullptr);
    unsigned char serial[64] = {};
    libusb_device_descriptor d{};
    // The string's index comes from the device descriptor, while the string itself is requested
    // from the new board.
    ASSERT_EQ(libusb_get_device_descriptor(libusb_get_device(firmware), &d), 0);
    ASSERT_GT(libusb_get_string_descriptor_ascii(firmware, d.iSerialNumber, serial, sizeof serial), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(serial), "FW0");
}

TEST_F(Lifecycle, HighSpeedBoardHasUsb2DescriptorsAndMovesBlocks)
{
    BoardConfig config;
    config.highSpeed = true;
    addBoard(config);
    Watcher usb;
    libusb_device_handle* handle = usb.openClaimed(2);
    ASSERT_NE(handle, nullptr);
    libusb_device* device = libusb_get_device(handle);
    EXPECT_EQ(libusb_get_device_speed(device), LIBUSB_SPEED_HIGH);
    libusb_device_descriptor d{};
    ASSERT_EQ(libusb_get_device_descriptor(device, &d), 0);
    EXPECT_EQ(d.bcdUSB, 0x0210);
    // 512 bytes is the bulk packet size that USB 2.0 sets for high speed.
    EXPECT_EQ(libusb_get_max_packet_size(device, BulkInEndpoint), 512);
    EXPECT_EQ(libusb_get_max_packet_size(device, BulkOutEndpoint), 512);
    EXPECT_EQ(blockWrite(handle, 0x100, pattern(100000, 3)), 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(blockRead(handle, 0x100, 100000, out), 0);
    // 100000 is not a multiple of 8192, so out holds 13 whole packets, 106496 bytes. The
    // comparison covers the requested part and leaves out the filling.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 100000), pattern(100000, 3));
}

// A replug is a power loss: memory and firmware in RAM are gone, what the
// board keeps in flash (serial, user id) stays; with replugKeepsState it
// comes back as it left.
class PowerLoss : public VirtualBoardTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        VirtualBoardTest::SetUp();
        Testbed::Options options;
        options.reenumerate = 30ms;
        options.replugKeepsState = GetParam();
        options.firmwareBoard = [](std::size_t index) { return BoardConfig::withSerial("FW" + std::to_string(index)); };
        remakeTestbed(options);
    }
    bool keepsState() const { return GetParam(); }
};

TEST_P(PowerLoss, MemoryIsClearedAndTheUserIdStays)
{
    addBoard();
    board(0).writeMemory(0x100, pattern(64, 5));
    const std::vector<uint8_t> rig{'r', 'i', 'g'};
    board(0).setUserIdRecord(rig);
    testbed().unplug(0);
    testbed().plug(0);
    EXPECT_EQ(board(0).readMemory(0x100, 64), keepsState() ? pattern(64, 5) : std::vector<uint8_t>(64, 0));
    EXPECT_TRUE(std::equal(rig.begin(), rig.end(), board(0).userIdRecord().begin()));
    EXPECT_FALSE(board(0).config().bootloader);
}

TEST_P(PowerLoss, FirmwareLoadedThroughTheBootLoaderIsLostAndTheNextStartBringsItBack)
{
    addBoard(BoardConfig::bootloaderBoard());
    Watcher usb;
    const auto start = [&usb](uint8_t address) {
        libusb_device_handle* loader = usb.openClaimed(address);
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(libusb_control_transfer(loader, 0x40, 0xa0, 0x0100, 0x4000, nullptr, 0, 1000), 0);
        EXPECT_FALSE(usb.next().arrived);
    };
    start(2);
    const Arrival firmware = usb.next();
    ASSERT_EQ(firmware.productId, DefaultProductId);
    board(0).writeMemory(0x40, pattern(16, 1));

    testbed().unplug(0);
    EXPECT_FALSE(usb.next().arrived);
    testbed().plug(0);
    const Arrival back = usb.next();
    EXPECT_TRUE(back.arrived);
    EXPECT_EQ(back.port, 1);
    if (keepsState()) {
        EXPECT_EQ(back.productId, DefaultProductId);
        EXPECT_EQ(board(0).readMemory(0x40, 16), pattern(16, 1));
        return;
    }
    EXPECT_EQ(back.productId, BootloaderProductId) << "the boot loader in ROM runs again";
    EXPECT_FALSE(board(0).startAddress()) << "nothing started yet";
    start(back.address);
    const Arrival again = usb.next();
    EXPECT_EQ(again.productId, DefaultProductId);
    EXPECT_EQ(board(0).config().serial[1], 'W') << "the same firmware board, FW0";
    EXPECT_EQ(board(0).readMemory(0x40, 16), std::vector<uint8_t>(16, 0)) << "started afresh";
}

INSTANTIATE_TEST_SUITE_P(Replug, PowerLoss, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KeepsState" : "LosesPower");
                         });

} // namespace
} // namespace mvsim::test
