// Writes FX3 boot images in the layout the library's loader checks (see
// baseapi/src/fx3image.h): "CY" and two option bytes, records of (length in
// words, load address, data), a record of length 0 carrying the entry
// address, then the checksum of all data words.
#pragma once

#include <cstdint>
#include <vector>

namespace mvtool {

struct FwSection {
    uint32_t address;
    std::vector<uint8_t> data; // padded with zeros to whole words
};

std::vector<uint8_t> buildFwImage(const std::vector<FwSection>& sections, uint32_t entryAddress);

} // namespace mvtool
