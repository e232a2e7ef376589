/*
 * Turns the bytes of a boot image into load sections and an entry address, or raises. One pass
 * walks the records, checking bounds before each read and summing the data words, and the sum is
 * compared before the image is returned.
 */
#include "fx3image.h"

#include "error.h"

namespace {

constexpr const char* invalidImage = "Invalid image.";

// Does no bounds check: the caller ensures that offset + 4 lies within the file.
uint32_t wordAt(std::span<const uint8_t> file, uint64_t offset)
{
    const auto* p = file.data() + offset;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

} // namespace

Fx3Image parseFx3Image(std::span<const uint8_t> file)
{
    // Offsets are 64-bit: a length word up to 2^32 - 1 times 4 cannot wrap
    // into a small offset that would pass the bounds tests.
    const uint64_t size = file.size();
    if (size < 4 || file[0] != 'C' || file[1] != 'Y' || size < 12)
        MV_RAISE(invalidImage);

    Fx3Image image{};
    uint32_t sum = 0; // unsigned: wraps modulo 2^32 as the checksum does
    uint64_t r = 4;
    for (;;) {
        if (r + 8 > size)
            MV_RAISE(invalidImage);
        const uint64_t words = wordAt(file, r);
        const uint32_t address = wordAt(file, r + 4);
        if (words == 0) {
            image.entryAddress = address;
            break;
        }
        const uint64_t dataOffset = r + 8;
        const uint64_t dataBytes = words * 4;
        if (dataOffset + dataBytes > size)
            MV_RAISE(invalidImage);
        const auto data = file.subspan(dataOffset, dataBytes);
        image.sections.push_back({address, {data.begin(), data.end()}});
        for (uint64_t i = 0; i < dataBytes; i += 4)
            sum += wordAt(data, i);
        r = dataOffset + dataBytes;
    }
    // The break left r at the end record. One two-word section moves r from 4 to 20, so the
    // checksum sits at 28 and the file needs 32 bytes.
    if (r + 12 > size)
        MV_RAISE(invalidImage);
    if (wordAt(file, r + 8) != sum)
        MV_RAISE("Invalid image, checksum failed.");
    return image;
}
