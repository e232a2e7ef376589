#include "libusb10.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/format.hpp>

#include "bulk_transfer.h"
#include "error.h"
#include "log.h"

libusb_context* _ctx = nullptr;

namespace {

// Set between init and deInit: the application's view of the layer.
std::atomic<bool> started{false};
// Set while the context exists: from the first init or share to the last of
// deInit and the shares' ends.  Guarded by layerMutex, read alone by open().
std::atomic<bool> contextAlive{false};
// Starts and ends of the context, and the count of shares, are serialised so
// that two starters never make two contexts and no end comes under a user.
std::mutex layerMutex;
int shares = 0; // guarded by layerMutex

// The context's start, under layerMutex: the first user makes it.
void startContext()
{
    if (contextAlive.load())
        return;
    checkError(libusb_init(&_ctx), "Libusb initialization failed");
    contextAlive.store(true);
}

// The context's end, under layerMutex: the last user ends it.
void endContextIfUnused()
{
    if (started.load() || shares > 0 || !contextAlive.exchange(false))
        return;
    libusb_exit(_ctx);
}

struct DeviceListFree {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*, DeviceListFree>;

// Where a device sits: its bus, then the port numbers from the root hub down.
// libusb lists devices in the order it discovered them (newest first on
// Linux), which differs between scans and machines; this key does not.
std::vector<uint8_t> busPosition(libusb_device* device)
{
    uint8_t ports[8] = {};
    const int depth = std::max(0, libusb_get_port_numbers(device, ports, sizeof ports));
    std::vector<uint8_t> key(1 + static_cast<std::size_t>(depth));
    key[0] = libusb_get_bus_number(device);
    std::copy_n(ports, depth, key.begin() + 1);
    return key;
}

void requireStarted()
{
    if (!started.load())
        MV_RAISE("USB layer not initialized.");
}

void requireContext()
{
    if (!contextAlive.load())
        MV_RAISE("USB layer not initialized.");
}

// checkError for the transfers: the message becomes a std::string only when
// there is a failure to report, so steady traffic allocates nothing.
void checkTransfer(int result, const char* message)
{
    if (result < 0)
        checkError(result, message);
}

const char* bulkMessage(unsigned char address)
{
    return (address & LIBUSB_ENDPOINT_IN) != 0 ? "Failed to read data from device (using bulk transfer)."
                                               : "Failed to write data to device (using bulk transfer).";
}

// Waits for a bulk transfer's first piece (submitted with the result given),
// then moves what a short piece left in further pieces.
void finishBulk(mv::BulkTransfer& transfer, libusb_device_handle* handle, unsigned char address,
                unsigned char* position, int remaining, int submitted, const std::atomic<int>& timeout)
{
    for (int result = submitted;;) {
        if (result == 0)
            result = transfer.wait();
        // A stalled endpoint stays halted until the host clears it: cleared
        // here, so that the next transfer works.  Its failure is not reported;
        // the stall is the caller's error.
        if (result == LIBUSB_ERROR_PIPE)
            libusb_clear_halt(handle, address);
        checkTransfer(result, bulkMessage(address));
        remaining -= transfer.transferred();
        if (remaining == 0)
            return;
        if (remaining < 0)
            throw std::logic_error("Invalid transfer size (to much transferred).");
        position += transfer.transferred();
        result = transfer.submit(handle, address, position, remaining, static_cast<unsigned>(timeout.load()));
    }
}

} // namespace

void checkError(int result, const std::string& message)
{
    if (result >= 0)
        return;
    throw mv::UsbError(message + ": " + libusb_error_name(result), result);
}

// ---- UsbDevice -------------------------------------------------------------

UsbDevice::~UsbDevice() = default;

void UsbDevice::bulkExchange(int outEndpoint, void* request, int requestLength, int inEndpoint, void* answer,
                             int answerLength)
{
    bulk(false, outEndpoint, request, requestLength);
    bulk(true, inEndpoint, answer, answerLength);
}

void UsbDevice::init()
{
    // A second init keeps the running context: a new one would orphan the
    // first with its file descriptors, and the devices that refer to it.
    const std::lock_guard lock(layerMutex);
    startContext();
    started.store(true);
}

void UsbDevice::deInit()
{
    // A second deInit, or one without init, must not end a context twice;
    // a share still held keeps the context for its holder.
    const std::lock_guard lock(layerMutex);
    started.store(false);
    endContextIfUnused();
}

UsbDevice::LayerShare::LayerShare()
{
    const std::lock_guard lock(layerMutex);
    startContext();
    ++shares;
}

UsbDevice::LayerShare::~LayerShare()
{
    const std::lock_guard lock(layerMutex);
    --shares;
    endContextIfUnused();
}

bool UsbDevice::initialized()
{
    return started.load();
}

namespace {

// The bus scan behind both enumerate() calls: reads every device's
// descriptor, and test-opens (open, claim, reset, close) the devices that
// wanted() accepts; those that opened are kept, in bus order (bus number, then
// port path), so that an index names the same board in every scan.
template <class Wanted>
std::vector<std::shared_ptr<UsbDevice>> scanBus(Wanted wanted)
{
    requireStarted();
    std::vector<std::shared_ptr<UsbDevice>> result;

    libusb_device** raw = nullptr;
    const ssize_t count = libusb_get_device_list(_ctx, &raw);
    if (count < 0)
        checkError(static_cast<int>(count), "Enumeration failed");
    // Each kept object holds a reference of its own, so the list can drop all
    // of its references on every way out, by exception too.
    const DeviceList list(raw);
    // Each device has a place of its own, so the keys never tie.
    std::vector<std::pair<std::vector<uint8_t>, libusb_device*>> ordered;
    for (ssize_t i = 0; i < count; ++i)
        ordered.emplace_back(busPosition(list.get()[i]), list.get()[i]);
    std::sort(ordered.begin(), ordered.end());

    for (const auto& [place, found] : ordered) {
        libusb_device_descriptor descriptor{};
        checkError(libusb_get_device_descriptor(found, &descriptor), "Device information gathering failed");
        if (!wanted(descriptor))
            continue;

        auto device = std::make_shared<LibUsb10Device>(found);
        device->vendorId = descriptor.idVendor;
        device->productId = descriptor.idProduct;

        bool usable = true;
        try {
            device->open();
        } catch (const std::exception&) {
            usable = false;
            if (mv::logEnabled(mv::LogKind::Warning))
                mv::logLine(mv::LogKind::Warning, (boost::format("   Device with V:P %04x:%04x already in use.") %
                                                   unsigned{descriptor.idVendor} % unsigned{descriptor.idProduct})
                                                      .str());
        }
        device->close();
        if (usable)
            result.push_back(std::move(device));
    }
    return result;
}

} // namespace

std::vector<std::shared_ptr<UsbDevice>> UsbDevice::enumerate()
{
    return scanBus([](const libusb_device_descriptor&) { return true; });
}

std::vector<std::shared_ptr<UsbDevice>> UsbDevice::enumerate(uint16_t vendorId, uint16_t productId)
{
    return scanBus([=](const libusb_device_descriptor& descriptor) {
        return descriptor.idVendor == vendorId && descriptor.idProduct == productId;
    });
}

// ---- LibUsb10Device ----------------------------------------------------------

LibUsb10Device::LibUsb10Device(libusb_device* device) : device(libusb_ref_device(device)) {}

LibUsb10Device::~LibUsb10Device()
{
    close();
    libusb_unref_device(device);
}

unsigned char LibUsb10Device::endpointAddress(bool in, int endpoint)
{
    return static_cast<unsigned char>((endpoint & 0xFF) | (in ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT));
}

// Transfers on a closed object would hand libusb a null handle.
libusb_device_handle* LibUsb10Device::openHandle() const
{
    if (deviceHandle == nullptr)
        MV_RAISE("Device not open.");
    return deviceHandle;
}

void LibUsb10Device::open()
{
    requireContext();
    // A second open would lose the first handle and its claim.
    if (deviceHandle != nullptr)
        MV_RAISE("Device already open.");
    checkError(libusb_open(device, &deviceHandle), "Can't open device");
    checkError(libusb_claim_interface(deviceHandle, 0), "Can't claim device (run as root or adjust udev rules)");
    resetDevice();
}

void LibUsb10Device::close()
{
    if (deviceHandle == nullptr)
        return;
    libusb_release_interface(deviceHandle, 0);
    libusb_close(deviceHandle);
    deviceHandle = nullptr;
}

void LibUsb10Device::vendor(bool in, unsigned char request, unsigned short value, unsigned short index, void* data,
                            int length)
{
    const uint8_t requestType = in ? 0xC0 : 0x40;
    const int result = libusb_control_transfer(openHandle(), requestType, request, value, index,
                                               static_cast<unsigned char*>(data), static_cast<uint16_t>(length),
                                               static_cast<unsigned>(timeout.load()));
    checkTransfer(result, "Failed control transfer");
    // Every record and level the boards send has a fixed size: fewer bytes
    // would leave the rest of the caller's buffer as it was, taken as data.
    if (in && result < length)
        throw mv::ShortReply(request, result, length);
}

void LibUsb10Device::bulk(bool in, int endpoint, void* data, int length)
{
    libusb_device_handle* handle = openHandle();
    const unsigned char address = endpointAddress(in, endpoint);
    auto* start = static_cast<unsigned char*>(data);
    mv::BulkTransfer transfer;
    finishBulk(transfer, handle, address, start, length,
               transfer.submit(handle, address, start, length, static_cast<unsigned>(timeout.load())), timeout);
}

void LibUsb10Device::bulkExchange(int outEndpoint, void* request, int requestLength, int inEndpoint, void* answer,
                                  int answerLength)
{
    libusb_device_handle* handle = openHandle();
    const unsigned char out = endpointAddress(false, outEndpoint);
    const unsigned char in = endpointAddress(true, inEndpoint);
    auto* requestStart = static_cast<unsigned char*>(request);
    auto* answerStart = static_cast<unsigned char*>(answer);
    // The answer is asked for while the request is on its way, so that the
    // bus never waits for the host between the two.  A request that fails
    // takes the answer's transfer with it: its destructor cancels it and
    // waits until libusb has let go of the caller's memory.
    mv::BulkTransfer requestTransfer, answerTransfer;
    const int requestSubmitted =
        requestTransfer.submit(handle, out, requestStart, requestLength, static_cast<unsigned>(timeout.load()));
    checkTransfer(requestSubmitted, bulkMessage(out));
    const int answerSubmitted =
        answerTransfer.submit(handle, in, answerStart, answerLength, static_cast<unsigned>(timeout.load()));
    finishBulk(requestTransfer, handle, out, requestStart, requestLength, requestSubmitted, timeout);
    finishBulk(answerTransfer, handle, in, answerStart, answerLength, answerSubmitted, timeout);
}

void LibUsb10Device::resetEndPoint(bool in, int endpoint)
{
    checkError(libusb_clear_halt(openHandle(), endpointAddress(in, endpoint)), "Failed to reset endpoint");
}

void LibUsb10Device::resetDevice()
{
    checkError(libusb_reset_device(openHandle()), "Failed to reset device");
}

void LibUsb10Device::setTimeout(int milliseconds)
{
    timeout.store(milliseconds);
}

int LibUsb10Device::getTimeout()
{
    return timeout.load();
}
