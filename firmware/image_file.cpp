#include "image_file.h"

#include <unistd.h>

#include <vector>

#include "error.h"
#include "global.h"
#include "regular_file.h"

namespace mvfw {

namespace {

std::vector<uint8_t> readCapped(const std::string& path)
{
    const RegularFile file = openRegularFile(path);
    if (file.size > MaxFileBytes)
        throw std::runtime_error("the file holds " + std::to_string(file.size) + " bytes, more than the " +
                                 std::to_string(MaxFileBytes) + " of any boot image for the FX3's " +
                                 std::to_string(RamBytes / 1024) + " KiB of RAM");
    std::vector<uint8_t> content(file.size);
    const auto readSome = [&file](uint8_t* buffer, std::size_t count) -> long {
        return ::read(file.descriptor.get(), buffer, count);
    };
    if (!readFully(readSome, content.data(), content.size()))
        MV_RAISE("Failed to read file: " + path);
    return content;
}

void check(const Fx3Image& image)
{
    std::vector<Extent> extents;
    uint64_t bytes = 0;
    for (const auto& section : image.sections) {
        extents.push_back({section.address, section.data.size()});
        bytes += section.data.size();
    }
    const Names names{[&image](std::size_t i) {
                          return "section " + std::to_string(i + 1) + " at " + hexAddress(image.sections[i].address);
                      },
                      "entry " + hexAddress(image.entryAddress), "the image has no section"};
    if (const auto broken = brokenRule(extents, image.entryAddress, names))
        throw ImageRefused(*broken);
    if (bytes > RamBytes)
        throw ImageRefused("the sections hold " + std::to_string(bytes) + " bytes, more than the FX3's " +
                           std::to_string(RamBytes / 1024) + " KiB (" + std::to_string(RamBytes) + " bytes) of RAM");
}

} // namespace

Fx3Image readImage(const std::string& path, bool checked)
{
    Fx3Image image = parseFx3Image(readCapped(path));
    if (checked)
        check(image);
    return image;
}

} // namespace mvfw
