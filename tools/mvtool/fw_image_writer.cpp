/*
 * Turns firmware sections into a boot image held in memory. All checks run first, so bad input
 * raises before anything is built. The sections are then written in the order given, each number
 * passing through putWord as four little-endian bytes, while a sum of the data words is kept for
 * the end.
 */
#include "fw_image_writer.h"

#include <algorithm>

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

// One past the last byte, in 64 bits so that 4 GiB itself is representable.
uint64_t endOf(const FwSection& section)
{
    // The size is rounded up to whole words, as it is written: 5 bytes at 0x100 end at 0x108, so
    // the padding counts in the overlap and range checks too.
    return uint64_t{section.address} + (section.data.size() + 3) / 4 * 4;
}

void checkSections(const std::vector<FwSection>& sections, uint32_t entryAddress)
{
    if (sections.empty())
        throw UsageError("--section: none given; the image needs at least one");
    for (const FwSection& section : sections) {
        if (section.data.empty())
            throw UsageError(nameOf(section) + ": the section is empty");
        if (section.address % 4 != 0)
            throw UsageError(nameOf(section) + ": the address is not a multiple of 4");
        if (endOf(section) > (uint64_t{1} << 32))
            throw UsageError(nameOf(section) + ": the section runs past the end of the 32-bit address space");
    }
    // Pointers are sorted, not the sections, so the image keeps the caller's order.
    std::vector<const FwSection*> ordered;
    for (const FwSection& section : sections)
        ordered.push_back(&section);
    std::sort(ordered.begin(), ordered.end(), [](const FwSection* a, const FwSection* b) { return a->address < b->address; });
    // Neighbours are enough: if each section ends at or before the start of the next, no two
    // overlap. Two sections at one address are caught here as well, since empty ones were refused
    // above.
    for (std::size_t i = 1; i < ordered.size(); ++i)
        if (ordered[i]->address < endOf(*ordered[i - 1]))
            throw UsageError(nameOf(*ordered[i - 1]) + " and " + nameOf(*ordered[i]) + ": the sections overlap");
    const bool inside = std::any_of(sections.begin(), sections.end(), [entryAddress](const FwSection& section) {
        return entryAddress >= section.address && entryAddress < endOf(section);
    });
    if (!inside)
        throw UsageError("--entry " + hex32(entryAddress) + ": the entry address is outside every section");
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
