// The board's bytes as 32-bit bus words, little-endian as the host's
// registers are: a last word shorter than 4 bytes holds them in its low
// lanes, and its strobe (WSTRB, TKEEP) marks only those.
#ifndef MORVANE_SIM_FPGA_BUS_WORDS_H
#define MORVANE_SIM_FPGA_BUS_WORDS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace mvsim::bus {

constexpr std::size_t WordBytes = 4;

// The bytes of the word at offset: at most 4, fewer for a short last word.
inline std::size_t lanesAt(std::size_t offset, std::size_t length)
{
    return std::min(WordBytes, length - offset);
}

inline uint8_t strobeOf(std::size_t lanes)
{
    return static_cast<uint8_t>((1u << lanes) - 1);
}

inline uint32_t wordFrom(const uint8_t* bytes, std::size_t lanes)
{
    uint32_t word = 0;
    for (std::size_t i = 0; i < lanes; ++i)
        word |= uint32_t(bytes[i]) << (8 * i);
    return word;
}

inline void wordTo(uint32_t word, uint8_t* bytes, std::size_t lanes)
{
    for (std::size_t i = 0; i < lanes; ++i)
        bytes[i] = uint8_t(word >> (8 * i));
}

} // namespace mvsim::bus

#endif
