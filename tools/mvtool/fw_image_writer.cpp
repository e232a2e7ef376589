#include "fw_image_writer.h"

namespace mvtool {

namespace {

// Image options after the signature: 0x1C, then 0xB0 for an executable image
// in the FX3's boot image convention.
constexpr uint8_t Signature[] = {'C', 'Y', 0x1C, 0xB0};

void putWord(std::vector<uint8_t>& image, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        image.push_back(static_cast<uint8_t>(word >> shift));
}

} // namespace

std::vector<uint8_t> buildFwImage(const std::vector<FwSection>& sections, uint32_t entryAddress)
{
    std::vector<uint8_t> image(std::begin(Signature), std::end(Signature));
    uint32_t sum = 0; // wraps modulo 2^32, as the checksum does
    for (const FwSection& section : sections) {
        const std::size_t words = (section.data.size() + 3) / 4;
        putWord(image, static_cast<uint32_t>(words));
        putWord(image, section.address);
        for (std::size_t w = 0; w < words; ++w) {
            uint32_t word = 0;
            for (std::size_t b = 0; b < 4 && 4 * w + b < section.data.size(); ++b)
                word |= uint32_t{section.data[4 * w + b]} << (8 * b);
            putWord(image, word);
            sum += word;
        }
    }
    putWord(image, 0);
    putWord(image, entryAddress);
    putWord(image, sum);
    return image;
}

} // namespace mvtool
