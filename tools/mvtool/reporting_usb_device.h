// A UsbDevice that passes every call on to the real one and reports the bytes
// of each vendor OUT transfer with data: how the tool follows the boot
// loader's section writes, which Fx3Device::downloadFx3Firmware makes in one
// call without telling anyone.  Under an InterruptionWatch a signal stops it
// before its next OUT transfer (a section piece or the start request):
// Interrupted, with no progress text, for the caller to complete.
#pragma once

#include <functional>
#include <memory>

#include "libusb10.h"

namespace mvtool {

class ReportingUsbDevice : public UsbDevice {
public:
    ReportingUsbDevice(std::shared_ptr<UsbDevice> device, std::function<void(int bytes)> written);

    void open() override { device_->open(); }
    void close() override { device_->close(); }
    void vendor(bool in, unsigned char request, unsigned short value, unsigned short index, void* data,
                int length) override;
    void bulk(bool in, int endpoint, void* data, int length) override { device_->bulk(in, endpoint, data, length); }
    void resetEndPoint(bool in, int endpoint) override { device_->resetEndPoint(in, endpoint); }
    void resetDevice() override { device_->resetDevice(); }
    void setTimeout(int milliseconds) override { device_->setTimeout(milliseconds); }
    int getTimeout() override { return device_->getTimeout(); }

private:
    std::shared_ptr<UsbDevice> device_;
    std::function<void(int)> written_;
};

} // namespace mvtool
