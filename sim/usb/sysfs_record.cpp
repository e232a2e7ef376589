#include "sysfs_record.h"

#include <cstdio>

#include "identity_text.h"

namespace mvsim {
namespace {

// Two digits for each byte, with leading zeros: the bytes 18 and 1 give "1201".
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// A sysfs attribute value on one line of a umockdev record.
std::string oneLine(std::string text)
{
    // A newline would end the record's line early and a backslash would start an escape, so each
    // becomes a space.
    for (char& c : text)
        if (c == '\n' || c == '\\')
            c = ' ';
    return text;
}

std::string hex4(uint16_t value)
{
    // Four digits and the NUL; a 16-bit value never needs more.
    char text[5];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

} // namespace

uint16_t busOf(const BoardConfig& config)
{
    return config.highSpeed ? HighSpeedBus : SuperSpeedBus;
}

std::string sysfsName(uint16_t bus, unsigned port)
{
    return std::to_string(bus) + "-" + std::to_string(port);
}

std::string rootHubPath(uint16_t bus)
{
    return "devices/pci0000:00/0000:00:14.0/usb" + std::to_string(bus);
}

std::string sysfsPath(uint16_t bus, unsigned port)
{
    return rootHubPath(bus) + "/" + sysfsName(bus, port);
}

std::string devnodeOf(uint16_t bus, unsigned devnum)
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned{bus}, devnum);
    return node;
}

Placement boardPlacement(const BoardConfig& config, unsigned port, unsigned devnum)
{
    const uint16_t bus = busOf(config);
    return {sysfsPath(bus, port), bus, devnum, std::to_string(port), 0};
}

Placement rootHubPlacement(uint16_t bus, unsigned ports)
{
    return {rootHubPath(bus), bus, 1, "0", ports};
}

std::string deviceRecord(const BoardConfig& config, const std::vector<uint8_t>& d, const Placement& where)
{
    char bus[8], dev[16];
    std::snprintf(bus, sizeof bus, "%03u", unsigned{where.bus});
    std::snprintf(dev, sizeof dev, "%03u", where.devnum);
    const std::string node = std::string("bus/usb/") + bus + "/" + dev;
    const auto word = [&d](std::size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); };
    const auto byte = [&d](std::size_t at) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", d[at]);
        return std::string(text);
    };
    constexpr std::size_t Conf = 18; // the configuration descriptor, after the device descriptor
    char version[8], interfaces[4];
    std::snprintf(version, sizeof version, "%2x.%02x", unsigned{d[3]}, unsigned{d[2]});
    std::snprintf(interfaces, sizeof interfaces, "%2u", unsigned{d[Conf + 4]});
    const std::string serial = fieldText(config.serial.data(), config.serial.size());
    std::string r;
    r += "P: /" + where.entry + "\n";
    r += "N: " + node + "\n";
    r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    r += std::string("E: BUSNUM=") + bus + "\nE: DEVNUM=" + dev + "\nE: DEVNAME=/dev/" + node + "\n";
    r += "E: PRODUCT=" + hex4(word(8)) + "/" + hex4(word(10)) + "/" + hex4(word(12)) + "\n";
    r += "A: busnum=" + std::to_string(where.bus) + "\\n\n";
    r += "A: devnum=" + std::to_string(where.devnum) + "\\n\n";
    r += "A: devpath=" + where.devpath + "\\n\n";
    r += config.highSpeed ? "A: speed=480\\n\n" : "A: speed=5000\\n\n";
    r += "A: bConfigurationValue=1\\n\n";
    r += "A: bNumConfigurations=" + std::to_string(d[17]) + "\\n\n";
    r += std::string("A: bNumInterfaces=") + interfaces + "\\n\n";
    // What lsusb -t reads besides: the class (a board's is in its interface), power, ports.
    r += "A: bDeviceClass=" + byte(4) + "\\n\nA: bDeviceSubClass=" + byte(5) + "\\n\n";
    r += "A: bDeviceProtocol=" + byte(6) + "\\n\nA: bmAttributes=" + byte(Conf + 7) + "\\n\n";
    r += "A: bMaxPacketSize0=" + std::to_string(d[7]) + "\\n\n";
    // bMaxPower in the configuration's units: 8 mA at SuperSpeed, 2 mA below.
    const unsigned maxPower = d[Conf + 8] * (config.highSpeed ? 2u : 8u);
    r += "A: bMaxPower=" + std::to_string(maxPower) + "mA\\n\n";
    r += "A: configuration=\\n\nA: maxchild=" + std::to_string(where.maxchild) + "\\n\n";
    r += "A: rx_lanes=1\\n\nA: tx_lanes=1\\n\n";
    r += std::string("A: version=") + version + "\\n\n";
    r += "A: idVendor=" + hex4(word(8)) + "\\n\n";
    r += "A: idProduct=" + hex4(word(10)) + "\\n\n";
    r += "A: bcdDevice=" + hex4(word(12)) + "\\n\n";
    r += "A: manufacturer=" + oneLine(config.manufacturer) + "\\n\n";
    r += "A: product=" + oneLine(config.product) + "\\n\n";
    if (!serial.empty() && d[16] != 0) // none where the device has no serial string (the boot loader)
        r += "A: serial=" + oneLine(serial) + "\\n\n";
    r += "H: descriptors=" + hex(d) + "\n";
    return r;
}

} // namespace mvsim
