// An FX3 boot image file on its way to a board: read with a cap, parsed by
// the driver's own parser and checked against the image rules, before
// anything is sent.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "fx3image.h"
#include "image_rules.h"

namespace mvfw {

// Larger files are refused before a byte is read: twice the RAM leaves room
// for every record around the sections of an image that fits.
constexpr uint64_t MaxFileBytes = 2 * RamBytes;

// An image that breaks a rule or does not fit the RAM; sending it anyway is
// the caller's choice (the texts name the cause, not the way round it).
struct ImageRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and parses the image at path; with checked, refuses with
// ImageRefused one that breaks a rule or holds more than RamBytes.  Raises
// std::runtime_error with the driver's texts for a file that cannot be read
// or is no image, and for one larger than MaxFileBytes.
Fx3Image readImage(const std::string& path, bool checked);

} // namespace mvfw
