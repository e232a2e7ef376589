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

// Raises UsageError naming the section (or --entry) for an image the boot
// loader would not run as meant: no section; an empty section (its record of
// length 0 would end the list and start the board at its address); a section
// address that is not a multiple of 4; sections that overlap or run past
// 4 GiB; an entry address outside every section.
std::vector<uint8_t> buildFwImage(const std::vector<FwSection>& sections, uint32_t entryAddress);

} // namespace mvtool
