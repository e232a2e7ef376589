#include "sysfs_record.h"

#include <cstdio>

#include "identity_text.h"

namespace mvsim {
namespace {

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
    for (char& c : text)
        if (c == '\n' || c == '\\')
            c = ' ';
    return text;
}

std::string hex4(uint16_t value)
{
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

std::string sysfsPath(uint16_t bus, unsigned port)
{
    return "devices/pci0000:00/0000:00:14.0/usb" + std::to_string(bus) + "/" + sysfsName(bus, port);
}

std::string devnodeOf(uint16_t bus, unsigned devnum)
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned{bus}, devnum);
    return node;
}

std::string deviceRecord(const BoardConfig& config, const std::vector<uint8_t>& descriptors, unsigned port,
                         unsigned devnum)
{
    const uint16_t busnum = busOf(config);
    char bus[4], dev[4];
    std::snprintf(bus, sizeof bus, "%03u", unsigned{busnum});
    std::snprintf(dev, sizeof dev, "%03u", devnum);
    const std::string node = std::string("bus/usb/") + bus + "/" + dev;
    const uint16_t bcdDevice = static_cast<uint16_t>(descriptors[12] | descriptors[13] << 8);
    const std::string serial = fieldText(config.serial.data(), config.serial.size());
    std::string r;
    r += "P: /" + sysfsPath(busnum, port) + "\n";
    r += "N: " + node + "\n";
    r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    r += std::string("E: BUSNUM=") + bus + "\nE: DEVNUM=" + dev + "\nE: DEVNAME=/dev/" + node + "\n";
    r += "E: PRODUCT=" + hex4(config.vendorId) + "/" + hex4(config.productId) + "/" + hex4(bcdDevice) + "\n";
    r += "A: busnum=" + std::to_string(busnum) + "\\n\n";
    r += "A: devnum=" + std::to_string(devnum) + "\\n\n";
    r += "A: devpath=" + std::to_string(port) + "\\n\n";
    r += config.highSpeed ? "A: speed=480\\n\n" : "A: speed=5000\\n\n";
    r += "A: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\nA: bNumInterfaces= 1\\n\n";
    // What lsusb -t reads besides: class in the interface, bus powered, no hub.
    r += "A: bDeviceClass=00\\n\nA: bDeviceSubClass=00\\n\nA: bDeviceProtocol=00\\n\nA: bmAttributes=80\\n\n";
    r += config.highSpeed ? "A: bMaxPacketSize0=64\\n\n" : "A: bMaxPacketSize0=9\\n\n";
    // bMaxPower in the configuration's units: 8 mA at SuperSpeed, 2 mA below.
    const unsigned maxPower = descriptors[18 + 8] * (config.highSpeed ? 2u : 8u);
    r += "A: bMaxPower=" + std::to_string(maxPower) + "mA\\n\n";
    r += "A: configuration=\\n\nA: maxchild=0\\n\nA: rx_lanes=1\\n\nA: tx_lanes=1\\n\n";
    r += config.highSpeed ? "A: version= 2.10\\n\n" : "A: version= 3.00\\n\n";
    r += "A: idVendor=" + hex4(config.vendorId) + "\\n\n";
    r += "A: idProduct=" + hex4(config.productId) + "\\n\n";
    r += "A: bcdDevice=" + hex4(bcdDevice) + "\\n\n";
    r += "A: manufacturer=" + oneLine(config.manufacturer) + "\\n\n";
    r += "A: product=" + oneLine(config.product) + "\\n\n";
    if (!serial.empty() && !config.bootloader) // the boot loader has no serial string
        r += "A: serial=" + oneLine(serial) + "\\n\n";
    r += "H: descriptors=" + hex(descriptors) + "\n";
    return r;
}

} // namespace mvsim
