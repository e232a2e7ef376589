#include "image_rules.h"

#include <algorithm>
#include <cstdio>

namespace mvfw {

namespace {

// One past the last byte, in 64 bits so that 4 GiB itself is representable;
// a section is loaded in whole words.
uint64_t endOf(const Extent& section)
{
    return uint64_t{section.address} + (section.bytes + 3) / 4 * 4;
}

} // namespace

std::string hexAddress(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", address);
    return text;
}

std::optional<std::string> brokenRule(const std::vector<Extent>& sections, uint32_t entryAddress, const Names& names)
{
    if (sections.empty())
        return names.none;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].bytes == 0)
            return names.section(i) + ": the section is empty";
        if (sections[i].address % 4 != 0)
            return names.section(i) + ": the address is not a multiple of 4";
        if (endOf(sections[i]) > (uint64_t{1} << 32))
            return names.section(i) + ": the section runs past the end of the 32-bit address space";
    }
    std::vector<std::size_t> ordered(sections.size());
    for (std::size_t i = 0; i < ordered.size(); ++i)
        ordered[i] = i;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](std::size_t a, std::size_t b) { return sections[a].address < sections[b].address; });
    for (std::size_t i = 1; i < ordered.size(); ++i)
        if (sections[ordered[i]].address < endOf(sections[ordered[i - 1]]))
            return names.section(ordered[i - 1]) + " and " + names.section(ordered[i]) + ": the sections overlap";
    const bool inside = std::any_of(sections.begin(), sections.end(), [entryAddress](const Extent& section) {
        return entryAddress >= section.address && entryAddress < endOf(section);
    });
    if (!inside)
        return names.entry + ": the entry address is outside every section";
    return std::nullopt;
}

} // namespace mvfw
