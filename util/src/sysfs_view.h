// What sysfs and the device node tell about a device without opening it.
#pragma once

#include <string>

#include "morvane-util.h"

namespace mvu {

// The serial string the kernel read at enumeration; "" when there is none.
std::string sysfsSerial(const std::string& portPath);

// Gone when the sysfs entry or the device node is missing, no permission when
// the node refuses reading and writing to this user, claimed when a driver
// (usbfs for a program's claim) is bound to one of the device's interfaces.
MvuAccess accessState(const std::string& portPath, unsigned bus, unsigned address);

} // namespace mvu
