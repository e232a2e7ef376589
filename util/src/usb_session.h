// A libusb context of the companion library's own, and a device list taken
// from it, both released on scope exit.
#pragma once

#include <libusb.h>

#include <stdexcept>
#include <string>

namespace mvu {

// "what: LIBUSB_ERROR_NAME", the form of the driver's texts.
inline std::runtime_error usbFailure(const std::string& what, int result)
{
    return std::runtime_error(what + ": " + libusb_error_name(result));
}

class UsbSession {
public:
    UsbSession()
    {
        if (const int result = libusb_init(&context_); result < 0)
            throw usbFailure("libusb_init failed", result);
    }
    ~UsbSession() { libusb_exit(context_); }
    UsbSession(const UsbSession&) = delete;
    UsbSession& operator=(const UsbSession&) = delete;

    libusb_context* context() const { return context_; }

private:
    libusb_context* context_ = nullptr;
};

class DeviceList {
public:
    explicit DeviceList(libusb_context* context)
    {
        const ssize_t count = libusb_get_device_list(context, &devices_);
        if (count < 0)
            throw usbFailure("libusb_get_device_list failed", static_cast<int>(count));
        size_ = static_cast<std::size_t>(count);
    }
    ~DeviceList() { libusb_free_device_list(devices_, 1); }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    libusb_device* const* begin() const { return devices_; }
    libusb_device* const* end() const { return devices_ + size_; }

private:
    libusb_device** devices_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace mvu
