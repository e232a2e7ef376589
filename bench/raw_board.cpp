/*
 * Finds a board by its ids and position in the device list, claims interface 0 and moves bulk data
 * through it. The constructor's failure path and the destructor share close(), which releases
 * whatever was acquired, the handle before its context.
 */
#include "raw_board.h"

#include <stdexcept>
#include <string>

namespace mvbench {
namespace {

constexpr uint16_t VendorId = 0x04b4;
constexpr uint16_t ProductId = 0x00f1;

} // namespace

RawBoard::RawBoard(int index, libusb_context* context)
{
    if (!context) {
        if (libusb_init(&ownContext_) != 0)
            throw std::runtime_error("libusb_init failed");
        context = ownContext_;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    int seen = 0;
    for (ssize_t i = 0; i < count && !handle_; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == 0 && descriptor.idVendor == VendorId &&
            descriptor.idProduct == ProductId && seen++ == index)
            libusb_open(list[i], &handle_);
    }
    // Dropping the list's device references is fine here, because an open handle holds its own.
    if (count >= 0)
        libusb_free_device_list(list, 1);
    // A throwing constructor gets no destructor call, so close() must run first.
    if (!handle_ || libusb_claim_interface(handle_, 0) != 0) {
        close();
        throw std::runtime_error("raw libusb cannot open and claim board " + std::to_string(index));
    }
}

RawBoard::~RawBoard()
{
    close();
}

bool RawBoard::bulk(unsigned char endpoint, std::vector<uint8_t>& data) const
{
    int moved = 0;
    // A transfer can succeed yet move fewer bytes, hence the second test.
    return libusb_bulk_transfer(handle_, endpoint, data.data(), static_cast<int>(data.size()), &moved, 5000) == 0 &&
           moved == static_cast<int>(data.size());
}

void RawBoard::close()
{
    if (handle_) {
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
        handle_ = nullptr;
    }
    if (ownContext_)
        libusb_exit(ownContext_);
    ownContext_ = nullptr;
}

} // namespace mvbench
