#include "interface_driver.h"

#include <algorithm>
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
    writeAttributes(interfaceDir, {{"bInterfaceClass", "ff"}, {"bInterfaceSubClass", "00"}, {"bInterfaceProtocol", "00"},
                                   {"bInterfaceNumber", "00"}, {"bAlternateSetting", " 0"},
                                   {"bNumEndpoints", "0" + std::to_string(endpoints)}});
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
    std::error_code error;
    if (claimed)
        std::filesystem::create_directory_symlink(driverDir_, link_, error);
    else
        std::filesystem::remove(link_, error);
    if (!error)
        bound_ = claimed;
}

} // namespace mvsim
