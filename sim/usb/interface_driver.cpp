#include "interface_driver.h"

#include <filesystem>

namespace mvsim {

InterfaceDriver::InterfaceDriver(const std::string& sysfsRoot, const std::string& devicePath, const std::string& name)
    : driverDir_(sysfsRoot + "/bus/usb/drivers/usbfs")
{
    const std::string interfaceDir = sysfsRoot + "/" + devicePath + "/" + name + ":1.0";
    std::filesystem::create_directories(interfaceDir);
    std::filesystem::create_directories(driverDir_);
    link_ = interfaceDir + "/driver";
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
