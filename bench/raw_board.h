// A virtual board opened and claimed with libusb alone, for the baselines of
// the benchmarks that run under morvane-sim.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <vector>

namespace mvbench {

class RawBoard {
public:
    // The index-th board of the default ids on the bus, in context, or in a
    // context of its own when context is null (as a separate program has);
    // throws std::runtime_error when it cannot be opened and claimed.
    explicit RawBoard(int index, libusb_context* context = nullptr);
    ~RawBoard();
    RawBoard(const RawBoard&) = delete;
    RawBoard& operator=(const RawBoard&) = delete;

    // One bulk transfer of all of data; false unless every byte moved.
    bool bulk(unsigned char endpoint, std::vector<uint8_t>& data) const;

private:
    void close();

    libusb_context* ownContext_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
};

} // namespace mvbench
