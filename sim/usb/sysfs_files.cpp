#include "sysfs_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sysfs_record.h"

namespace mvsim {

void writeAttributes(const std::string& dir, const Attributes& attributes)
{
    std::filesystem::create_directories(dir);
    for (const auto& [name, value] : attributes)
        std::ofstream(dir + "/" + name) << value << "\n";
}

void writeEndpoint(const std::string& dir, std::span<const uint8_t> d)
{
    static const char* const types[] = {"Control", "Isoc", "Bulk", "Interrupt"};
    const uint8_t address = d[2], attributes = d[3];
    const auto hex = [](unsigned value, int digits) {
        char text[8];
        std::snprintf(text, sizeof text, "%0*x", digits, value);
        return std::string(text);
    };
    const std::string direction = (attributes & 3) == 0 ? "both" : (address & 0x80) ? "in" : "out";
    writeAttributes(dir + "/ep_" + hex(address, 2),
                    {{"bLength", hex(d[0], 2)}, {"bDescriptorType", hex(d[1], 2)},
                     {"bEndpointAddress", hex(address, 2)}, {"bmAttributes", hex(attributes, 2)},
                     {"wMaxPacketSize", hex(static_cast<unsigned>(d[4] | d[5] << 8), 4)},
                     {"bInterval", hex(d[6], 2)}, {"interval", "0ms"}, {"type", types[attributes & 3]},
                     {"direction", direction}});
}

void linkUsbEntry(const std::string& sysfsRoot, const std::string& name, const std::string& entry)
{
    const std::string dir = sysfsRoot + "/bus/usb/devices";
    std::filesystem::create_directories(dir);
    std::error_code error;
    std::filesystem::create_directory_symlink("../../../" + entry, dir + "/" + name, error);
}

void unlinkUsbEntry(const std::string& sysfsRoot, const std::string& name) noexcept
{
    std::error_code error;
    std::filesystem::remove(sysfsRoot + "/bus/usb/devices/" + name, error);
}

void writeRootHub(const std::string& sysfsRoot, uint16_t bus, unsigned ports)
{
    const bool super = bus == SuperSpeedBus;
    const std::string number = std::to_string(bus);
    const std::string hub = "devices/pci0000:00/0000:00:14.0/usb" + number;
    writeAttributes(sysfsRoot + "/" + hub,
                    {{"busnum", number}, {"devnum", "1"}, {"devpath", "0"}, {"speed", super ? "5000" : "480"},
                     {"version", super ? " 3.00" : " 2.00"}, {"idVendor", "1d6b"}, {"idProduct", super ? "0003" : "0002"},
                     {"bDeviceClass", "09"}, {"bDeviceSubClass", "00"}, {"bDeviceProtocol", super ? "03" : "01"},
                     {"bMaxPacketSize0", super ? "9" : "64"}, {"bNumInterfaces", " 1"}, {"bNumConfigurations", "1"},
                     {"bConfigurationValue", "1"}, {"bcdDevice", "0601"}, {"bMaxPower", "0mA"},
                     {"bmAttributes", "e0"}, {"configuration", ""},
                     {"maxchild", std::to_string(ports)}, {"rx_lanes", "1"}, {"tx_lanes", "1"}});
    const std::string name = number + "-0:1.0";
    writeAttributes(sysfsRoot + "/" + hub + "/" + name,
                    {{"bInterfaceClass", "09"}, {"bInterfaceSubClass", "00"}, {"bInterfaceProtocol", "00"},
                     {"bInterfaceNumber", "00"}, {"bAlternateSetting", " 0"}, {"bNumEndpoints", "01"}});
    linkUsbEntry(sysfsRoot, "usb" + number, hub);
    linkUsbEntry(sysfsRoot, name, hub + "/" + name);
}

} // namespace mvsim
