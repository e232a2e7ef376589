// The USB layer: the abstract device every board talks through, and its
// implementation on libusb-1.0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libusb.h>

#include "export.h"

// The process-wide libusb context, null before the first UsbDevice::init.
extern MV_EXPORT libusb_context* _ctx;

// Raises std::runtime_error("message: LIBUSB_ERROR_NAME") for a negative result.
MV_EXPORT void checkError(int result, const std::string& message);

class MV_EXPORT UsbDevice {
public:
    virtual ~UsbDevice();

    // Opens the device, claims interface 0 and resets the device.
    virtual void open() = 0;
    // Releases interface 0 and closes the device; does nothing when closed.
    virtual void close() = 0;
    // Vendor control transfer: request type 0xC0 when in, 0x40 when out.  An
    // in transfer that receives fewer than length bytes raises.
    virtual void vendor(bool in, unsigned char request, unsigned short value, unsigned short index,
                        void* data, int length) = 0;
    // Moves exactly length bytes on the bulk endpoint (number | 0x80 when in), or raises.
    // A stalled endpoint is cleared (CLEAR_FEATURE(ENDPOINT_HALT)) before the error is raised.
    virtual void bulk(bool in, int endpoint, void* data, int length) = 0;
    virtual void resetEndPoint(bool in, int endpoint) = 0;
    virtual void resetDevice() = 0;
    // Time-out of every later transfer in milliseconds; 0 waits without limit.
    virtual void setTimeout(int milliseconds) = 0;
    virtual int getTimeout() = 0;

    // Starts and stops libusb.  The other operations need a started layer.
    // init on a started layer keeps it as it is; one deInit stops it.
    static void init();
    static void deInit();
    static bool initialized();
    // Every device on the bus that could be opened, claimed and reset, of any
    // vendor, closed again, in bus order.  A device in use is left out with a
    // warning line.
    static std::vector<std::shared_ptr<UsbDevice>> enumerate();
    // The same for the devices with this vendor and product id only: every
    // other device's descriptor is read, and the device is left alone (not
    // opened, claimed or reset, and no warning).
    static std::vector<std::shared_ptr<UsbDevice>> enumerate(uint16_t vendorId, uint16_t productId);

    int vendorId = 0;
    int productId = 0;
};

class MV_EXPORT LibUsb10Device : public UsbDevice {
public:
    // Holds a reference of its own to device, given back by the destructor.
    explicit LibUsb10Device(libusb_device* device);
    ~LibUsb10Device() override;
    LibUsb10Device(const LibUsb10Device&) = delete;
    LibUsb10Device& operator=(const LibUsb10Device&) = delete;

    void open() override;
    void close() override;
    void vendor(bool in, unsigned char request, unsigned short value, unsigned short index, void* data,
                int length) override;
    void bulk(bool in, int endpoint, void* data, int length) override;
    void resetEndPoint(bool in, int endpoint) override;
    void resetDevice() override;
    void setTimeout(int milliseconds) override;
    int getTimeout() override;

    // Endpoint address of an endpoint number: its low 8 bits, with 0x80 when in.
    static unsigned char endpointAddress(bool in, int endpoint);

private:
    libusb_device_handle* openHandle() const;

    libusb_device* device;
    libusb_device_handle* deviceHandle = nullptr;
    std::atomic<int> timeout{1000};
};
