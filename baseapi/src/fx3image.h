// FX3 boot image files: the firmware the boot loader takes over USB.
//
// Layout, every field a little-endian 32-bit word: the signature bytes 'C' 'Y'
// and two bytes of image options, then records of (length in words, load
// address, length words of data).  A record of length 0 ends the list; its
// address is the entry point, and the word after it is the checksum, the sum
// modulo 2^32 of all data words.  Anything after the checksum is ignored.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct Fx3Image {
    struct Section {
        uint32_t address;
        std::vector<uint8_t> data;
    };
    std::vector<Section> sections; // in file order
    uint32_t entryAddress;
};

// Raises "Invalid image." for a malformed file and "Invalid image, checksum
// failed." when the checksum does not match.
Fx3Image parseFx3Image(std::span<const uint8_t> file);
