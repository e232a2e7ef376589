// The devices of one libusb context as MvuBoard records, none opened.
#pragma once

#include <libusb.h>

#include <string>
#include <vector>

#include "morvane-util.h"

namespace mvu {

// vendorId and productId: 0..0xffff, or -1 for any.
struct IdFilter {
    int vendorId = -1;
    int productId = -1;
    bool matches(uint16_t vendor, uint16_t product) const
    {
        return (vendorId < 0 || vendorId == vendor) && (productId < 0 || productId == product);
    }
};

std::vector<MvuBoard> listBoards(libusb_context* context, const IdFilter& filter);

// The link rate of a libusb speed in Mbit/s; 0 when unknown.
int speedMbps(int libusbSpeed);

// "1-2.4" for bus 1, ports 2 then 4.
std::string portPath(unsigned bus, const uint8_t* ports, int depth);

} // namespace mvu
