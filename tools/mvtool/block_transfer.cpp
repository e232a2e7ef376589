#include "block_transfer.h"

#include <algorithm>
#include <optional>

#include <morvane.h>

#include "numbers.h"
#include "progress.h"

namespace mvtool {

namespace {

// Calls move(address, offset, length) block by block.
template <class Move>
void inBlocks(const char* verb, uint32_t address, std::size_t total, int flags, bool progressShown, Move&& move)
{
    std::optional<Progress> progress;
    if (total > BlockLimit)
        progress.emplace(std::string(verb) + " " + hex32(address), total, progressShown);
    // do-while: a 0-byte transfer is still one call, as the library does it.
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(BlockLimit, total - offset);
        const uint32_t at = (flags & FixedAddress) ? address : address + static_cast<uint32_t>(offset);
        move(at, offset, length);
        if (progress)
            progress->advance(length);
        offset += length;
    } while (offset < total);
    if (progress)
        progress->finish();
}

} // namespace

void checkAddressRange(uint32_t address, uint64_t length, int flags)
{
    if (!(flags & FixedAddress) && uint64_t{address} + length > (uint64_t{1} << 32))
        throw UsageError("LEN: " + std::to_string(length) + " bytes from " + hex32(address) +
                         " run past the end of the 32-bit address space");
}

void readBlocks(const Board& board, uint32_t address, std::span<uint8_t> bytes, int flags, bool progressShown)
{
    inBlocks("read", address, bytes.size(), flags, progressShown, [&](uint32_t at, std::size_t offset, std::size_t length) {
        check(MvReadBlock(board.handle(), at, bytes.data() + offset, static_cast<int>(length), flags),
              "reading " + std::to_string(length) + " bytes at " + hex32(at));
    });
}

void writeBlocks(const Board& board, uint32_t address, std::span<const uint8_t> bytes, int flags, bool progressShown)
{
    inBlocks("write", address, bytes.size(), flags, progressShown, [&](uint32_t at, std::size_t offset, std::size_t length) {
        // The library only reads the bytes; its interface takes them unqualified.
        auto* data = const_cast<uint8_t*>(bytes.data() + offset);
        check(MvWriteBlock(board.handle(), at, data, static_cast<int>(length), flags),
              "writing " + std::to_string(length) + " bytes at " + hex32(at));
    });
}

} // namespace mvtool
