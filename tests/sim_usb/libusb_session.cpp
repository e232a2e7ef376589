#include "libusb_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "board.h"

namespace mvsim::test {

LibusbSession::LibusbSession()
{
    EXPECT_EQ(libusb_init(&ctx_), 0);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    EXPECT_GE(n, 0);
    list_.reset(list);
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) == 0 && d.bDeviceClass != LIBUSB_CLASS_HUB)
            boards_.push_back(list[i]);
    }
}

LibusbSession::~LibusbSession()
{
    // Members are destroyed after this body, so without the explicit reset the list would be freed
    // after its context was gone. Handles from open() must be closed before this point too.
    list_.reset();
    libusb_exit(ctx_);
}

std::vector<libusb_device*> LibusbSession::devices() const
{
    return boards_;
}

Handle LibusbSession::open(std::size_t index) const
{
    libusb_device_handle* handle = nullptr;
    if (index >= boards_.size() || libusb_open(boards_[index], &handle) != 0)
        return nullptr;
    return Handle(handle);
}

Handle LibusbSession::openClaimed(std::size_t index) const
{
    Handle handle = open(index);
    EXPECT_TRUE(handle) << "libusb_open of device " << index;
    if (handle) {
        EXPECT_EQ(libusb_claim_interface(handle.get(), 0), 0);
    }
    return handle;
}

std::vector<uint8_t> blockHeader(uint32_t address, uint32_t length, bool write)
{
    std::vector<uint8_t> header(HeaderPacketSize, 0);
    // Bit 31 marks a write and bit 30 is set in both directions: a read of 8192 bytes gives
    // 0x40002000, a write 0xC0002000.
    const uint32_t control = length | (write ? 0x80000000u : 0) | 0x40000000u;
    std::memcpy(header.data(), &control, 4);
    std::memcpy(header.data() + 4, &address, 4);
    return header;
}

std::size_t padded(std::size_t length)
{
    // Rounds up, so 1 and 8192 both give 8192, and 0 stays 0.
    return (length + HeaderPacketSize - 1) / HeaderPacketSize * HeaderPacketSize;
}

int blockWrite(libusb_device_handle* handle, uint32_t address, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> packet = blockHeader(address, static_cast<uint32_t>(data.size()), true);
    packet.insert(packet.end(), data.begin(), data.end());
    // Fills the last data packet with zeros: 64 bytes of data make a transfer of 16384.
    packet.resize(HeaderPacketSize + padded(data.size()));
    int moved = 0;
    const int r = libusb_bulk_transfer(handle, BulkOutEndpoint, packet.data(), static_cast<int>(packet.size()),
                                       &moved, 5000);
    EXPECT_TRUE(r != 0 || moved == static_cast<int>(packet.size()));
    return r;
}

int blockRead(libusb_device_handle* handle, uint32_t address, std::size_t length, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> header = blockHeader(address, static_cast<uint32_t>(length), false);
    int moved = 0;
    int r = libusb_bulk_transfer(handle, BulkOutEndpoint, header.data(), static_cast<int>(header.size()), &moved,
                                 1000);
    if (r != 0)
        return r;
    out.assign(padded(length), 0);
    r = libusb_bulk_transfer(handle, BulkInEndpoint, out.data(), static_cast<int>(out.size()), &moved, 5000);
    EXPECT_TRUE(r != 0 || moved == static_cast<int>(out.size()));
    return r;
}

std::vector<uint8_t> pattern(std::size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // The same seed gives the same bytes, so a test can call this again for the expected data.
    std::minstd_rand random(seed);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random() >> 8);
    return bytes;
}

} // namespace mvsim::test
