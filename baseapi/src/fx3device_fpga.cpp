// FPGA configuration: InitB check, the design streamed on the bulk OUT
// endpoint with 16 bytes of 0xFF behind it, Done check, then the resets.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "error.h"
#include "fx3device.h"

namespace {

constexpr unsigned char InitBRequest = 4;
constexpr unsigned char DoneRequest = 5;
constexpr unsigned char FpgaResetRequest = 6;
constexpr int DesignTransferTimeout = 10000;
constexpr std::size_t StagingAlignment = 4096;
constexpr std::size_t TrailingFill = 16;

void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A one-byte level (InitB, Done); an empty reply reads as low, and the
// caller's text for a low level names the failure.
uint8_t askLevel(UsbDevice& device, unsigned char request)
{
    uint8_t level = 0;
    try {
        device.vendor(true, request, 0, 0, &level, 1);
    } catch (const mv::ShortReply&) {
        return 0;
    }
    return level;
}

// Request 5 ends the board's configuration mode; the Done level is returned.
uint8_t askDone(UsbDevice& device)
{
    return askLevel(device, DoneRequest);
}

// After request 4 the board takes every bulk OUT byte as design until request
// 5, so a step in between that fails sends request 5 (its level unread) before
// the failure goes on; otherwise later block writes would vanish into the
// configuration port.  Should request 5 fail as well, its error goes on instead.
template <class Step, class End>
void endingConfigurationOnFailure(Step&& step, End&& end)
{
    try {
        step();
    } catch (const std::exception&) {
        end();
        throw;
    }
}

} // namespace

void Fx3Device::resetFpga()
{
    Lock lock(mutex);
    usbDevice->vendor(false, FpgaResetRequest, 0, 0, nullptr, 0);
}

Fx3Device::DesignStaging::DesignStaging(std::size_t length)
    : storage(length + StagingAlignment + TrailingFill, 0xFF), length_(length)
{
    const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
    design_ = storage.data() + (StagingAlignment - base % StagingAlignment) % StagingAlignment;
}

void Fx3Device::programFpga(void* data, int size)
{
    Lock lock(mutex);
    // A negative size would become a huge length for the staging area and the transfer.
    if (size < 0)
        MV_RAISE("Invalid design size.");
    const std::size_t length = static_cast<std::size_t>(size);
    configureFpga(length, [&] {
        DesignStaging staging(length);
        if (length != 0)
            std::memcpy(staging.design(), data, length);
        return staging;
    });
}

void Fx3Device::programFpga(DesignStaging& staging)
{
    Lock lock(mutex);
    configureFpga(staging.length(), [&]() -> DesignStaging& { return staging; });
}

template <class Stage>
void Fx3Device::configureFpga(std::size_t length, Stage stage)
{
    const int transferLength = boost::numeric_cast<int>(length + TrailingFill);

    // Until a Done request gets through the board may take bulk bytes as
    // design, so block transfers are refused meanwhile (see refuseUnfinished).
    const auto endConfiguration = [&] {
        try {
            const uint8_t done = askDone(*usbDevice);
            configurationUnfinished = false;
            return done;
        } catch (const mv::UsbError& failure) {
            // A board that is gone takes nothing more; its transfers say so.
            configurationUnfinished = failure.code() != LIBUSB_ERROR_NO_DEVICE;
            throw;
        } catch (...) {
            configurationUnfinished = true;
            throw;
        }
    };

    if (askLevel(*usbDevice, InitBRequest) == 0) {
        endConfiguration();
        MV_RAISE("FPGA - InitB has not been toggled.");
    }

    endingConfigurationOnFailure([&] {
        usbDevice->resetEndPoint(false, outEndpoint);
        const int saved = usbDevice->getTimeout();
        usbDevice->setTimeout(DesignTransferTimeout);
        try {
            // Staged only once InitB is up: a design that cannot be staged still
            // ends with the Done request.
            auto&& staged = stage();
            usbDevice->bulk(false, outEndpoint, staged.design(), transferLength);
        } catch (const std::exception&) {
            usbDevice->setTimeout(saved);
            throw; // its own text names the cause
        }
        usbDevice->setTimeout(saved);
    }, endConfiguration);

    if (endConfiguration() == 0)
        MV_RAISE("FPGA - Done pin has not been toggled, data corruption or invalid design.");

    settle();
    usbDevice->resetDevice();
    settle();
    resetFpga();
    settle();
}
