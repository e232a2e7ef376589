// Identity fields of a board (serial, derivate) as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvsim {

// The bytes before the first 0xFF (unwritten) or 0.
inline std::string fieldText(const uint8_t* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size && bytes[i] != 0xFF && bytes[i] != 0; ++i)
        text += static_cast<char>(bytes[i]);
    return text;
}

} // namespace mvsim
