#include "fw_image_writer.h"

#include "image_rules.h"
#include "numbers.h"
#include "tool.h"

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

std::string nameOf(const FwSection& section)
{
    return "--section " + (section.name.empty() ? hex32(section.address) : section.name);
}

void checkSections(const std::vector<FwSection>& sections, uint32_t entryAddress)
{
    std::vector<mvfw::Extent> extents;
    for (const FwSection& section : sections)
        extents.push_back({section.address, section.data.size()});
    const mvfw::Names names{[&sections](std::size_t i) { return nameOf(sections[i]); }, "--entry " + hex32(entryAddress),
                            "--section: none given; the image needs at least one"};
    if (const auto broken = mvfw::brokenRule(extents, entryAddress, names))
        throw UsageError(*broken);
}

} // namespace

std::vector<uint8_t> buildFwImage(const std::vector<FwSection>& sections, uint32_t entryAddress)
{
    checkSections(sections, entryAddress);
    std::vector<uint8_t> image(std::begin(Signature), std::end(Signature));
    uint32_t sum = 0; // wraps modulo 2^32, as the checksum does
    for (const FwSection& section : sections) {
        const std::size_t words = (section.data.size() + 3) / 4;
        // The count fits in 32 bits because checkSections has limited every section to the 4 GiB
        // address space.
        putWord(image, static_cast<uint32_t>(words));
        putWord(image, section.address);
        for (std::size_t w = 0; w < words; ++w) {
            uint32_t word = 0;
            // The second condition stops at the end of the data and leaves the missing high bytes
            // zero: 01 02 03 04 05 becomes 0x04030201 and 0x00000005, which add 0x04030206 to the
            // sum.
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
