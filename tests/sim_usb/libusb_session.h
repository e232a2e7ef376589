// Raw libusb helpers for the device tests: one context, handles that close
// themselves, and the board's block protocol spelled out in bytes.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mvsim::test {

struct HandleCloser {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using Handle = std::unique_ptr<libusb_device_handle, HandleCloser>;

class LibusbSession {
public:
    LibusbSession();   // libusb_init; fails the test when it cannot start
    ~LibusbSession();  // libusb_exit
    LibusbSession(const LibusbSession&) = delete;
    LibusbSession& operator=(const LibusbSession&) = delete;

    libusb_context* context() const { return ctx_; }
    // The boards on the bus, in libusb's list order (references held); the
    // root hubs left out.
    std::vector<libusb_device*> devices() const;
    // Opens device index of devices(); null when libusb_open fails.
    Handle open(std::size_t index) const;
    // Opens and claims interface 0; fails the test otherwise.
    Handle openClaimed(std::size_t index) const;

private:
    struct ListFree {
        void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
    };
    libusb_context* ctx_ = nullptr;
    std::unique_ptr<libusb_device*, ListFree> list_;
    std::vector<libusb_device*> boards_;
};

// Block protocol: an 8192-byte header packet on 0x02 (control word, address),
// write data following in the same transfer; read data comes on 0x86.
std::vector<uint8_t> blockHeader(uint32_t address, uint32_t length, bool write);
// Data moves in whole packets: lengths are filled out to a multiple of 8192.
std::size_t padded(std::size_t length);
// Writes data at address in one transfer; returns libusb's result.
int blockWrite(libusb_device_handle* handle, uint32_t address, const std::vector<uint8_t>& data);
// Reads length bytes from address; out receives the padded(length) bytes of the answer.
int blockRead(libusb_device_handle* handle, uint32_t address, std::size_t length, std::vector<uint8_t>& out);

std::vector<uint8_t> pattern(std::size_t size, uint32_t seed);

} // namespace mvsim::test
