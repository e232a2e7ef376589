// The record header of a usbmon capture, as the trace writes it and the
// replay reads it: the kernel's struct usbmon_packet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvsim {

// Link type USB Linux mmapped (220) has all 64 bytes; USB Linux (189) the
// first 48, up to and including setup.
inline constexpr std::size_t UsbmonHeaderSize = 64;
inline constexpr std::size_t UsbLinuxHeaderSize = 48;

struct UsbmonPacket {
    uint64_t id;
    uint8_t type;
    uint8_t xferType;
    uint8_t epnum;
    uint8_t devnum;
    uint16_t busnum;
    char flagSetup;
    char flagData;
    int64_t tsSec;
    int32_t tsUsec;
    int32_t status;
    uint32_t length;
    uint32_t lenCap;
    uint8_t setup[8];   // or iso error_count / numdesc
    int32_t interval;
    int32_t startFrame;
    uint32_t xferFlags;
    uint32_t ndesc;
};
static_assert(sizeof(UsbmonPacket) == UsbmonHeaderSize);

} // namespace mvsim
