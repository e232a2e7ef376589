/// @file
/// An FPGA design as the board's configuration port takes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export.h"

/// An FPGA design, read from a raw file or unpacked from the compressed format.
class MV_EXPORT Fpga {
public:
    /// The configuration bytes, ready to send.
    std::vector<uint8_t> design;

    /// Reads a raw design file into design with the bit order of every byte
    /// reversed.  On failure design keeps its previous content.  Raises as
    /// readFile().
    /// @param path the design file
    void load(const std::string& path);

    /// Unpacks a compressed design: a 4-byte little-endian size, then one zlib
    /// stream, size bytes in all.  Raises "Failed to decompress FPGA design.",
    /// "Decompressed size not equal to expected size." or, for a producible
    /// size of 2^31 bytes or more, boost::numeric::positive_overflow.  The
    /// announced size is allocated only after the stream has produced as many
    /// bytes (counted in a small scratch buffer).
    /// @param source the compressed design
    /// @param size its bytes, the size field included
    void decompress(const void* source, uint32_t size);

    /// decompress in two steps, for a caller that unpacks into memory of its
    /// own: announcedSize logs the start, checks the size the input announces
    /// and returns it, raising as decompress does; decompressInto then unpacks
    /// into target, which holds that many bytes.
    /// @param source the compressed design
    /// @param size its bytes, the size field included
    /// @return the unpacked design's size
    static uint32_t announcedSize(const void* source, uint32_t size);
    /// The second step of decompress (see announcedSize).
    /// @param source the compressed design
    /// @param size its bytes, the size field included
    /// @param target room for announcedSize() bytes
    static void decompressInto(const void* source, uint32_t size, uint8_t* target);
};
