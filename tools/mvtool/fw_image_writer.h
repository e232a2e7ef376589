// Writes FX3 boot images in the layout the library's loader checks (see
// baseapi/src/fx3image.h): "CY" and two option bytes, records of (length in
// words, load address, data), a record of length 0 carrying the entry
// address, then the checksum of all data words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mvtool {

struct FwSection {
    uint32_t address;
    std::vector<uint8_t> data; // padded with zeros to whole words
    std::string name = {};     // as given, "ADDR:FILE", for the messages
};

// Raises UsageError naming the section (or --entry) for an image that breaks
// a boot image rule (firmware/image_rules.h), which load-fw checks as well.
std::vector<uint8_t> buildFwImage(const std::vector<FwSection>& sections, uint32_t entryAddress);

} // namespace mvtool
