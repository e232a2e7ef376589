/*
 * Presents a USB interface in a sysfs tree: the constructor writes its attributes and bus entry,
 * bind() shows a claim as a driver symlink, and the destructor takes the bus entry away.
 */
#include "interface_driver.h"

#include <filesystem>

#include "sysfs_files.h"

namespace mvsim {

InterfaceDriver::InterfaceDriver(const std::string& sysfsRoot, const std::string& devicePath, const std::string& name,
                                 unsigned endpoints)
    : sysfsRoot_(sysfsRoot), name_(name + ":1.0"), driverDir_(sysfsRoot + "/bus/usb/drivers/usbfs")
{
    const std::string interfaceDir = sysfsRoot + "/" + devicePath + "/" + name_;
    // The endpoint count gets a leading zero, two digits for 0 to 9: 4 is written as 04.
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
