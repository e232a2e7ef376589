// Block transfers of any length: the library moves at most 0xFFFFFF bytes a
// call, so longer ones are split, with progress when there is more than one
// piece.  Streams hold one piece at a time, whatever the length.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "byte_files.h"
#include "library.h"

namespace mvtool {

// Flags bit 0: one fixed address (FIFO style) instead of incrementing ones.
inline constexpr int FixedAddress = 1;

// Raises UsageError when the range runs past the 32-bit address space.
void checkAddressRange(uint32_t address, uint64_t length, int flags);

void readBlocks(const Board& board, uint32_t address, std::span<uint8_t> bytes, int flags, bool progressShown);
void writeBlocks(const Board& board, uint32_t address, std::span<const uint8_t> bytes, int flags, bool progressShown);

// What a stream moved, and in what time: the time its progress display ends
// with, so that the result and the display agree.  A stream under an
// InterruptionWatch stops after the piece during which a signal came: signal
// names it, 0 when the stream is complete.
struct Transfer {
    uint64_t bytes = 0;
    double seconds = 0;
    int signal = 0;
};

// Reads length bytes from address, handing each piece to consume with the
// address it came from.
Transfer readStream(const Board& board, uint32_t address, uint64_t length, int flags, bool progressShown,
                    const std::function<void(uint32_t at, std::span<const uint8_t> piece)>& consume);
// Writes everything source gives from address on.  Standard input's length
// is known only at its end: UsageError when it runs past the address space.
Transfer writeStream(const Board& board, uint32_t address, ByteSource& source, int flags, bool progressShown);

// The largest block one call moves: below 0xFFFFFF, and whole 8 KiB units so
// that split blocks stay word-aligned.
inline constexpr std::size_t BlockLimit = 0xFFE000;
// The piece a stream holds: a few MiB, in whole 8 KiB units too.
inline constexpr std::size_t StreamPiece = 4 << 20;

} // namespace mvtool
