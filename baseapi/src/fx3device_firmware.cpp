// FX3 firmware download through the FX3's USB boot loader: the whole image is
// checked before anything is sent, then every section is written in chunks,
// read back and compared, and finally the loaded code is started.
#include <algorithm>
#include <cstring>
#include <vector>

#include "error.h"
#include "fx3device.h"
#include "fx3image.h"
#include "global.h"

namespace {

constexpr unsigned char BootLoaderRequest = 0xA0;
constexpr std::size_t MaxChunk = 4096;

uint16_t lowHalf(uint32_t address)
{
    return static_cast<uint16_t>(address & 0xFFFF);
}

uint16_t highHalf(uint32_t address)
{
    return static_cast<uint16_t>(address >> 16);
}

} // namespace

void Fx3Device::downloadFx3Firmware(const std::string& path)
{
    Lock lock(mutex);
    const Fx3Image image = parseFx3Image(readFile(path));

    std::vector<uint8_t> readBack;
    for (const auto& section : image.sections) {
        for (std::size_t offset = 0; offset < section.data.size(); offset += MaxChunk) {
            const std::size_t chunk = std::min(MaxChunk, section.data.size() - offset);
            // Each chunk carries its own address, so a section crossing a
            // 64 KiB boundary continues with the next index.
            const uint32_t target = section.address + static_cast<uint32_t>(offset);
            // An OUT transfer only reads the bytes; the interface takes them unqualified.
            auto* bytes = const_cast<uint8_t*>(section.data.data() + offset);
            usbDevice->vendor(false, BootLoaderRequest, lowHalf(target), highHalf(target), bytes,
                              static_cast<int>(chunk));
            readBack.assign(chunk, 0);
            // A read-back cut short proves nothing about the bytes it lacks.
            bool complete = true;
            try {
                usbDevice->vendor(true, BootLoaderRequest, lowHalf(target), highHalf(target), readBack.data(),
                                  static_cast<int>(chunk));
            } catch (const mv::ShortReply&) {
                complete = false;
            }
            if (!complete || std::memcmp(readBack.data(), bytes, chunk) != 0)
                MV_RAISE("Failure in validation.");
        }
    }
    usbDevice->vendor(false, BootLoaderRequest, lowHalf(image.entryAddress), highHalf(image.entryAddress), nullptr, 0);
}
