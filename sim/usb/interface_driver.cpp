#include "interface_driver.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>

#include "sysfs_files.h"

namespace mvsim {

InterfaceDriver::InterfaceDriver(const std::string& sysfsRoot, const std::string& devicePath, const std::string& name,
                                 const std::vector<uint8_t>& descriptors)
    : sysfsRoot_(sysfsRoot), name_(name + ":1.0"), driverDir_(sysfsRoot + "/bus/usb/drivers/usbfs")
{
    const std::string interfaceDir = sysfsRoot + "/" + devicePath + "/" + name_;
    unsigned endpoints = 0;
    for (std::size_t at = descriptors.size() > 0 ? descriptors[0] : 0; at + 2 <= descriptors.size();
         at += std::max<std::size_t>(descriptors[at], 2)) {
        if (descriptors[at + 1] == EndpointDescriptorType && at + 7 <= descriptors.size()) {
            writeEndpoint(interfaceDir, std::span(descriptors).subspan(at, 7));
            ++endpoints;
        }
    }
    // Interface 0's descriptor follows the device's (18 bytes) and the configuration's (9).
    constexpr std::size_t Interface = 18 + 9;
    const auto field = [&descriptors](std::size_t at) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", at < descriptors.size() ? descriptors[at] : 0);
        return std::string(text);
    };
    writeAttributes(interfaceDir, {{"bInterfaceClass", field(Interface + 5)}, {"bInterfaceSubClass", field(Interface + 6)},
                                   {"bInterfaceProtocol", field(Interface + 7)}, {"bInterfaceNumber", "00"},
                                   {"bAlternateSetting", " 0"}, {"bNumEndpoints", "0" + std::to_string(endpoints)}});
    linkUsbEntry(sysfsRoot, name_, devicePath + "/" + name_);
    std::filesystem::create_directories(driverDir_);
    link_ = interfaceDir + "/driver";
}

InterfaceDriver::~InterfaceDriver()
{
    unlinkUsbEntry(sysfsRoot_, name_);
}

void InterfaceDriver::bind(bool claimed) noexcept
{
    if (claimed == bound_)
        return;
    // The error_code overloads report failure without throwing, which would terminate in a
    // noexcept function.
    std::error_code error;
    if (claimed)
        std::filesystem::create_directory_symlink(driverDir_, link_, error);
    else
        std::filesystem::remove(link_, error);
    // After a failure bound_ keeps its old value, so the next call with the same claim tries
    // again.
    if (!error)
        bound_ = claimed;
}

} // namespace mvsim
