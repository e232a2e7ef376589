// Block transfers of any length: the library moves at most 0xFFFFFF bytes a
// call, so longer ones are split, with progress when there is more than one.
#pragma once

#include <cstdint>
#include <span>

#include "library.h"

namespace mvtool {

// Flags bit 0: one fixed address (FIFO style) instead of incrementing ones.
inline constexpr int FixedAddress = 1;

// Raises UsageError when the range runs past the 32-bit address space.
void checkAddressRange(uint32_t address, uint64_t length, int flags);

void readBlocks(const Board& board, uint32_t address, std::span<uint8_t> bytes, int flags, bool progressShown);
void writeBlocks(const Board& board, uint32_t address, std::span<const uint8_t> bytes, int flags, bool progressShown);

// The largest block one call moves: below 0xFFFFFF, and whole 8 KiB units so
// that split blocks stay word-aligned.
inline constexpr std::size_t BlockLimit = 0xFFE000;

} // namespace mvtool
