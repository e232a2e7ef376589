// Boot images for the FX3 boot loader, built word by word for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Builds boot images: sections of words, then the entry and the checksum.
class ImageWriter {
public:
    ImageWriter() { put(0xB01C5943u); } // 'C' 'Y', then two bytes of image options
    ImageWriter& section(uint32_t address, const std::vector<uint32_t>& words)
    {
        put(static_cast<uint32_t>(words.size()));
        put(address);
        for (uint32_t w : words) {
            put(w);
            sum += w;
        }
        return *this;
    }
    std::vector<uint8_t> finish(uint32_t entry)
    {
        put(0);
        put(entry);
        put(sum);
        return bytes;
    }

private:
    void put(uint32_t word)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    std::vector<uint8_t> bytes;
    uint32_t sum = 0;
};

inline std::vector<uint32_t> words(std::size_t n, uint32_t seed)
{
    std::vector<uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = seed * 2654435761u + static_cast<uint32_t>(i);
    return out;
}
