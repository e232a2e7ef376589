#include "reporting_usb_device.h"

#include "interruption.h"

namespace mvtool {

ReportingUsbDevice::ReportingUsbDevice(std::shared_ptr<UsbDevice> device, std::function<void(int bytes)> written)
    : device_(std::move(device)), written_(std::move(written))
{
    vendorId = device_->vendorId;
    productId = device_->productId;
}

void ReportingUsbDevice::vendor(bool in, unsigned char request, unsigned short value, unsigned short index, void* data,
                                int length)
{
    if (const int signal = interruptingSignal(); signal && !in)
        throw Interrupted(signal, "");
    device_->vendor(in, request, value, index, data, length);
    if (!in && length > 0)
        written_(length);
}

} // namespace mvtool
