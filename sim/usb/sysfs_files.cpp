#include "sysfs_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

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
    // The target is relative: three steps up from bus/usb/devices lead back to sysfsRoot, so the
    // link stays inside the testbed wherever that lies. A link that already exists is left as it
    // is, with the error dropped.
    std::filesystem::create_directory_symlink("../../../" + entry, dir + "/" + name, error);
}

void unlinkUsbEntry(const std::string& sysfsRoot, const std::string& name) noexcept
{
    std::error_code error;
    // Removes the link itself, not the entry it leads to; a missing link is no error.
    std::filesystem::remove(sysfsRoot + "/bus/usb/devices/" + name, error);
}

} // namespace mvsim
