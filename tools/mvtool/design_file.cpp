/*
 * Builds the whole file in one buffer sized for zlib's worst case, then trims it to what the
 * compression used.
 */
#include "design_file.h"

#include <limits>
#include <stdexcept>

#include <zlib.h>

namespace mvtool {

std::vector<uint8_t> compressDesign(std::span<const uint8_t> raw)
{
    if (raw.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error("a design of 2 GiB or more cannot be programmed");
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> file(4 + packedSize);
    const auto size = static_cast<uint32_t>(raw.size());
    // Lowest byte first on any host: a size of 0x00012345 is stored as 45 23 01 00.
    for (int i = 0; i < 4; ++i)
        file[static_cast<std::size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    // packedSize goes in as the room available after the size word and comes back as the bytes
    // written.
    const int result = compress2(file.data() + 4, &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
    if (result != Z_OK)
        throw std::runtime_error(std::string("zlib failed: ") + zError(result));
    file.resize(4 + packedSize);
    return file;
}

} // namespace mvtool
