// The sysfs entry of a board's interface 0 ("1-N:1.0" inside "1-N", or a
// root hub's "1-0:1.0" inside "usb1"), its class from the descriptors, with
// the "driver" link to usbfs while a client holds a claim, as the kernel
// shows a claim through usbfs.  Programs find a board in use by reading it,
// without opening the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mvsim {

class InterfaceDriver {
public:
    // sysfsRoot: the testbed's "<root>/sys"; devicePath: the board's entry
    // below it ("devices/.../usb1/1-2"); name: the board's "1-2";
    // descriptors: the board's device and configuration descriptors, whose
    // endpoints get their folders ("ep_86") as the kernel makes them.  The
    // entry is also linked where lsusb -t looks.
    InterfaceDriver(const std::string& sysfsRoot, const std::string& devicePath, const std::string& name,
                    const std::vector<uint8_t>& descriptors);
    ~InterfaceDriver();
    InterfaceDriver(const InterfaceDriver&) = delete;
    InterfaceDriver& operator=(const InterfaceDriver&) = delete;

    // Called from the emulation's worker: a link that cannot be changed
    // stays as it was (the view only informs).
    void bind(bool claimed) noexcept;

private:
    std::string sysfsRoot_;
    std::string name_;
    std::string link_;
    std::string driverDir_;
    bool bound_ = false;
};

} // namespace mvsim
