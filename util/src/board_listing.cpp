/*
 * Lists the USB devices that match an id filter as plain MvuBoard records. For each device, libusb
 * gives the ids, address, speed and port chain; the port path built from that chain then keys the
 * sysfs lookups for serial and access. Records are sorted by place on the bus before they are
 * returned.
 */
#include "board_listing.h"

#include <algorithm>
#include <cstring>

#include "sysfs_view.h"
#include "usb_session.h"

namespace mvu {
namespace {

template <std::size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    // Longer text is cut to N - 1 characters, which leaves room for the terminating zero.
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

int speedMbps(int libusbSpeed)
{
    switch (libusbSpeed) {
    case LIBUSB_SPEED_LOW: return 1; // 1.5 Mbit/s, rounded down
    case LIBUSB_SPEED_FULL: return 12;
    case LIBUSB_SPEED_HIGH: return 480;
    case LIBUSB_SPEED_SUPER: return 5000;
    case LIBUSB_SPEED_SUPER_PLUS: return 10000;
    // Covers LIBUSB_SPEED_UNKNOWN and codes not listed above.
    default: return 0;
    }
}

// Bus 1 with ports {2, 4} gives "1-2.4": a dash after the bus, dots between ports. A depth of 0
// gives the bus number alone.
std::string portPath(unsigned bus, const uint8_t* ports, int depth)
{
    std::string path = std::to_string(bus);
    for (int i = 0; i < depth; ++i)
        path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
}

std::vector<MvuBoard> listBoards(libusb_context* context, const IdFilter& filter)
{
    // libusb lists the newest device first; callers get the order of the ports.
    std::vector<std::pair<std::vector<uint8_t>, MvuBoard>> found;
    for (libusb_device* device : DeviceList(context)) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(device, &descriptor) != 0 ||
            !filter.matches(descriptor.idVendor, descriptor.idProduct))
            continue;
        uint8_t ports[8];
        // A negative result is an error code, and such a device is skipped along with the root
        // hubs.
        const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
        if (depth <= 0)
            continue; // a root hub, never a board
        MvuBoard board{};
        board.vendor_id = descriptor.idVendor;
        board.product_id = descriptor.idProduct;
        board.bus = libusb_get_bus_number(device);
        board.address = libusb_get_device_address(device);
        const std::string path = portPath(board.bus, ports, depth);
        copyText(board.port_path, path);
        board.speed_mbps = speedMbps(libusb_get_device_speed(device));
        copyText(board.serial, sysfsSerial(path));
        board.access = accessState(path, board.bus, board.address);
        // The sort key is numeric, bus first and then each port, so port 2 comes before port 10,
        // where the text "1-10" would sort before "1-2". A hub comes before the devices behind it,
        // being a prefix of their keys.
        std::vector<uint8_t> place{board.bus};
        place.insert(place.end(), ports, ports + depth);
        found.emplace_back(std::move(place), board);
    }
    std::ranges::sort(found, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MvuBoard> boards;
    for (const auto& entry : found)
        boards.push_back(entry.second);
    return boards;
}

} // namespace mvu
