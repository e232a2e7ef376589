// Several boards on the emulated bus, as libusb enumerates them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "libusb_session.h"
#include "virtual_board_test.h"

namespace mvsim::test {
namespace {

// Boards are added with known configurations and then read back through libusb: ids, speed,
// endpoints and strings. The link between the two sides is the device address, since addresses
// count up from 2 in the order the boards were added while libusb lists them in another order. A
// board must therefore be matched by address before anything is compared with its configuration.
class Enumeration : public VirtualBoardTest {};

// A libusb error is negative and turns into an empty string, so a failed read shows up as a
// mismatch against the configured text.
std::string stringDescriptor(libusb_device_handle* handle, uint8_t index)
{
    unsigned char text[256] = {};
    const int n = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    return n > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n)) : "";
}

TEST_F(Enumeration, BoardsAppearWithTheirIdsDescriptorsAndStrings)
{
    BoardConfig other = BoardConfig::withSerial("MV123456");
    other.vendorId = 0x1234;
    other.productId = 0x0abc;
    const BoardConfig configs[] = {BoardConfig{}, other, BoardConfig::bootloaderBoard()};
    for (const auto& config : configs)
        addBoard(config);

    LibusbSession usb;
    const auto devices = usb.devices();
    ASSERT_EQ(devices.size(), 3u);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        libusb_device* dev = devices[i];
        // libusb lists the bus newest first; find the board by its address.
        const auto index = static_cast<std::size_t>(libusb_get_device_address(dev) - 2);
        // Address 4 gives index 2, the boot loader board. An address below 2 would wrap to a huge
        // value in the unsigned cast, so this one check covers both ends before configs is
        // indexed.
        ASSERT_LT(index, 3u);
        const BoardConfig& config = configs[index];

        libusb_device_descriptor dd{};
        ASSERT_EQ(libusb_get_device_descriptor(dev, &dd), 0);
        EXPECT_EQ(dd.idVendor, config.vendorId);
        EXPECT_EQ(dd.idProduct, config.productId);
        EXPECT_EQ(dd.bcdUSB, 0x0300);
        EXPECT_EQ(libusb_get_bus_number(dev), 1);
        EXPECT_EQ(libusb_get_device_speed(dev), LIBUSB_SPEED_SUPER);

        libusb_config_descriptor* cfg = nullptr;
        ASSERT_EQ(libusb_get_active_config_descriptor(dev, &cfg), 0);
        const auto& alt = cfg->interface[0].altsetting[0];
        EXPECT_EQ(alt.bInterfaceNumber, 0);
        std::vector<uint8_t> endpoints;
        for (int e = 0; e < alt.bNumEndpoints; ++e)
            endpoints.push_back(alt.endpoint[e].bEndpointAddress);
        // alt points into cfg and must not be used after this, which is why the endpoint addresses
        // were copied out first.
        libusb_free_config_descriptor(cfg);
        if (!config.bootloader) {
            EXPECT_EQ(endpoints, (std::vector<uint8_t>{BulkOutEndpoint, BulkInEndpoint}));
            EXPECT_EQ(libusb_get_max_packet_size(dev, BulkInEndpoint), 1024);
        }

        // The handle is opened by list position i, as dev was, and not by the configuration index.
        Handle handle = usb.open(i);
        ASSERT_TRUE(handle);
        EXPECT_EQ(stringDescriptor(handle.get(), dd.iManufacturer), config.manufacturer);
        EXPECT_EQ(stringDescriptor(handle.get(), dd.iProduct), config.product);
        if (!config.bootloader) {
            // The configured serial is a byte array, so the comparison takes exactly its first 8
            // characters, the length of "MV123456".
            EXPECT_EQ(stringDescriptor(handle.get(), dd.iSerialNumber),
                      std::string(reinterpret_cast<const char*>(config.serial.data()), 8));
        }
    }
}

TEST_F(Enumeration, NoBoardsMeansAnEmptyBus)
{
    LibusbSession usb;
    EXPECT_TRUE(usb.devices().empty());
    // Only the root hubs: device 1 of bus 1 (USB 3.0) and of bus 2 (USB 2.0).
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(usb.context(), &list);
    std::set<std::pair<int, uint16_t>> hubs;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        ASSERT_EQ(libusb_get_device_descriptor(list[i], &d), 0);
        EXPECT_EQ(libusb_get_device_address(list[i]), 1);
        EXPECT_EQ(d.idVendor, 0x1d6b);
        hubs.emplace(libusb_get_bus_number(list[i]), d.idProduct);
    }
    libusb_free_device_list(list, 1);
    EXPECT_EQ(hubs, (std::set<std::pair<int, uint16_t>>{{1, 0x0003}, {2, 0x0002}}));
}

} // namespace
} // namespace mvsim::test
