// udev events ("add", "remove") for the programs that listen on the testbed.
//
// Under the umockdev preload a program's udev monitor (libusb's hotplug
// thread, for one) receives on a socket "event<N>" in the testbed's root.
// The notice is written here from the event's fields, without a udev lookup
// of the device, so that it also works in the launcher, which runs without
// the preload (and whose udev therefore cannot see the testbed's sysfs).
#pragma once

#include <string>

namespace mvsim {

struct UeventNotice {
    std::string action;    // "add" or "remove"
    std::string devpath;   // below /sys, with a leading '/': "/devices/.../1-2"
    std::string devname;   // "/dev/bus/usb/001/003"
    std::string subsystem = "usb";
    std::string devtype = "usb_device";
};

// Sends the notice to every listener in root; a listener that went away is skipped.
void sendUevent(const std::string& root, const UeventNotice& notice);

} // namespace mvsim
