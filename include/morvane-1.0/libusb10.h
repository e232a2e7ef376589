/// @file
/// The USB layer: the abstract device every board talks through, and its
/// implementation on libusb-1.0.  Failures raise std::runtime_error with the
/// texts of morvane.h ("message: LIBUSB_ERROR_NAME").
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libusb.h>

#include "export.h"

/// The process-wide libusb context, null before the first UsbDevice::init or
/// UsbDevice::LayerShare; valid while either holds it.
extern MV_EXPORT libusb_context* _ctx;

/// Raises std::runtime_error("message: LIBUSB_ERROR_NAME") for a negative result.
/// @param result a libusb result: negative values are libusb error codes
/// @param message the text before the error's name
MV_EXPORT void checkError(int result, const std::string& message);

/// A USB device as a board uses it: vendor control transfers and the bulk
/// endpoints of interface 0.  Every operation raises on failure.
class MV_EXPORT UsbDevice {
public:
    virtual ~UsbDevice();

    /// Opens the device, claims interface 0 and resets the device.
    virtual void open() = 0;
    /// Releases interface 0 and closes the device; does nothing when closed.
    virtual void close() = 0;
    /// Vendor control transfer: request type 0xC0 when in, 0x40 when out.  An
    /// in transfer that receives fewer than length bytes raises.
    /// @param in true for a transfer from the device
    /// @param request the vendor request
    /// @param value the request's wValue
    /// @param index the request's wIndex
    /// @param data length bytes to send, or room for length bytes to receive
    /// @param length the bytes of the data stage
    virtual void vendor(bool in, unsigned char request, unsigned short value, unsigned short index,
                        void* data, int length) = 0;
    /// Moves exactly length bytes on the bulk endpoint (number | 0x80 when in), or raises.
    /// A stalled endpoint is cleared (CLEAR_FEATURE(ENDPOINT_HALT)) before the error is raised.
    /// @param in true for the IN endpoint
    /// @param endpoint the endpoint number
    /// @param data length bytes to send, or room for length bytes to receive
    /// @param length the bytes to move
    virtual void bulk(bool in, int endpoint, void* data, int length) = 0;
    /// A request and its answer: moves exactly requestLength bytes out on one
    /// bulk endpoint, then exactly answerLength bytes in on another, with
    /// bulk()'s texts, or raises.  A failed request fails the whole exchange
    /// and leaves no answer asked for.  This implementation calls bulk()
    /// twice; LibUsb10Device asks for the answer while the request is on its
    /// way.  The two buffers must not overlap.
    /// @param outEndpoint the OUT endpoint's number
    /// @param request requestLength bytes to send
    /// @param requestLength the bytes to send
    /// @param inEndpoint the IN endpoint's number
    /// @param answer room for answerLength bytes
    /// @param answerLength the bytes to receive
    virtual void bulkExchange(int outEndpoint, void* request, int requestLength, int inEndpoint, void* answer,
                              int answerLength);
    /// Clears the halt of a bulk endpoint (CLEAR_FEATURE(ENDPOINT_HALT)).
    /// @param in true for the IN endpoint
    /// @param endpoint the endpoint number
    virtual void resetEndPoint(bool in, int endpoint) = 0;
    /// Resets the open device (a USB port reset).
    virtual void resetDevice() = 0;
    /// Sets the time-out of every later transfer.
    /// @param milliseconds the time-out; 0 waits without limit
    virtual void setTimeout(int milliseconds) = 0;
    /// @return the time-out of later transfers in milliseconds (0: no limit)
    virtual int getTimeout() = 0;

    /// Starts libusb.  The other operations need a started layer; init on a
    /// started layer keeps it as it is.
    static void init();
    /// Stops libusb: one deInit stops it, however many init calls came before
    /// (a LayerShare still held keeps the context until its end).
    static void deInit();
    /// @return whether the layer is started (between init and deInit)
    static bool initialized();

    /// The context held for a user beside the application's init and deInit
    /// (the companion library's firmware load): made by the first init or
    /// share, ended by the last of deInit and the shares, so that nobody ends
    /// a context another still uses.  A share lets devices of the context be
    /// opened and used; enumerate still needs init.
    class MV_EXPORT LayerShare {
    public:
        /// Starts the context when nobody holds it.
        LayerShare();
        /// Ends the context when deInit came (or init never did) and this was the last share.
        ~LayerShare();
        LayerShare(const LayerShare&) = delete;
        LayerShare& operator=(const LayerShare&) = delete;
    };
    /// Every device on the bus that could be opened, claimed and reset, of any
    /// vendor, closed again, in bus order.  A device in use is left out with a
    /// warning line.
    /// @return the devices, closed
    static std::vector<std::shared_ptr<UsbDevice>> enumerate();
    /// The same for the devices with this vendor and product id only: every
    /// other device's descriptor is read, and the device is left alone (not
    /// opened, claimed or reset, and no warning).
    /// @param vendorId the USB vendor id to match
    /// @param productId the USB product id to match
    /// @return the devices, closed
    static std::vector<std::shared_ptr<UsbDevice>> enumerate(uint16_t vendorId, uint16_t productId);

    int vendorId = 0;  ///< the device descriptor's idVendor
    int productId = 0; ///< the device descriptor's idProduct
};

/// UsbDevice on libusb-1.0.
class MV_EXPORT LibUsb10Device : public UsbDevice {
public:
    /// Holds a reference of its own to device, given back by the destructor.
    /// @param device a device of the context _ctx
    explicit LibUsb10Device(libusb_device* device);
    ~LibUsb10Device() override;
    LibUsb10Device(const LibUsb10Device&) = delete;
    LibUsb10Device& operator=(const LibUsb10Device&) = delete;

    void open() override;
    void close() override;
    void vendor(bool in, unsigned char request, unsigned short value, unsigned short index, void* data,
                int length) override;
    void bulk(bool in, int endpoint, void* data, int length) override;
    void bulkExchange(int outEndpoint, void* request, int requestLength, int inEndpoint, void* answer,
                      int answerLength) override;
    void resetEndPoint(bool in, int endpoint) override;
    void resetDevice() override;
    void setTimeout(int milliseconds) override;
    int getTimeout() override;

    /// Endpoint address of an endpoint number: its low 8 bits, with 0x80 when in.
    /// @param in true for an IN endpoint
    /// @param endpoint the endpoint number
    /// @return the endpoint address
    static unsigned char endpointAddress(bool in, int endpoint);

private:
    libusb_device_handle* openHandle() const;

    libusb_device* device;
    libusb_device_handle* deviceHandle = nullptr;
    std::atomic<int> timeout{1000};
};
