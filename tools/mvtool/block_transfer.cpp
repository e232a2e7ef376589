#include "block_transfer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <morvane.h>

#include "interruption.h"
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
        // 0x1000000 bytes become two calls: 0xFFE000 bytes at offset 0, then the remaining 0x2000
        // at offset 0xFFE000.
        const std::size_t length = std::min(BlockLimit, total - offset);
        // With FixedAddress each piece goes to the same address while offset still walks through
        // the caller's buffer. Otherwise the sum is 32-bit and would wrap, so callers run
        // checkAddressRange first, as the bench command does.
        const uint32_t at = (flags & FixedAddress) ? address : address + static_cast<uint32_t>(offset);
        move(at, offset, length);
        if (progress)
            progress->advance(length);
        offset += length;
    } while (offset < total);
    if (progress)
        progress->finish();
}

void readBlock(const Board& board, uint32_t at, std::span<uint8_t> bytes, int flags)
{
    // The cast to int keeps the value because callers pass at most BlockLimit or StreamPiece
    // bytes.
    check(MvReadBlock(board.handle(), at, bytes.data(), static_cast<int>(bytes.size()), flags),
          "reading " + std::to_string(bytes.size()) + " bytes at " + hex32(at));
}

void writeBlock(const Board& board, uint32_t at, std::span<const uint8_t> bytes, int flags)
{
    // The library only reads the bytes; its interface takes them unqualified.
    auto* data = const_cast<uint8_t*>(bytes.data());
    check(MvWriteBlock(board.handle(), at, data, static_cast<int>(bytes.size()), flags),
          "writing " + std::to_string(bytes.size()) + " bytes at " + hex32(at));
}

// The clock of a stream, with a progress display when there is more than one
// piece (or the length is unknown).
class StreamClock {
public:
    StreamClock(const char* verb, uint32_t address, std::optional<uint64_t> total, bool shown)
    {
        if (!total || *total > StreamPiece)
            progress_.emplace(std::string(verb) + " " + hex32(address), total.value_or(0), shown);
    }
    void advance(uint64_t bytes)
    {
        done_ += bytes;
        if (progress_)
            progress_->advance(bytes);
    }
    Transfer finish(int signal = 0)
    {
        return {done_, progress_ ? progress_->finish(signal ? "stopped" : "done") : stopwatch_.seconds(), signal};
    }

private:
    Stopwatch stopwatch_;
    std::optional<Progress> progress_;
    uint64_t done_ = 0;
};

uint32_t addressAt(uint32_t address, uint64_t offset, int flags)
{
    return (flags & FixedAddress) ? address : address + static_cast<uint32_t>(offset);
}

} // namespace

void checkAddressRange(uint32_t address, uint64_t length, int flags)
{
    // The sum is made in 64 bits so that it can pass 2^32 without wrapping. A range ending exactly
    // there is accepted: 0x1000 bytes from 0xFFFFF000 pass, 0x1001 do not. A fixed address never
    // advances, so its length is not limited here.
    if (!(flags & FixedAddress) && uint64_t{address} + length > (uint64_t{1} << 32))
        throw UsageError("LEN: " + std::to_string(length) + " bytes from " + hex32(address) +
                         " run past the end of the 32-bit address space");
}

void readBlocks(const Board& board, uint32_t address, std::span<uint8_t> bytes, int flags, bool progressShown)
{
    inBlocks("read", address, bytes.size(), flags, progressShown, [&](uint32_t at, std::size_t offset, std::size_t length) {
        readBlock(board, at, bytes.subspan(offset, length), flags);
    });
}

void writeBlocks(const Board& board, uint32_t address, std::span<const uint8_t> bytes, int flags, bool progressShown)
{
    inBlocks("write", address, bytes.size(), flags, progressShown, [&](uint32_t at, std::size_t offset, std::size_t length) {
        writeBlock(board, at, bytes.subspan(offset, length), flags);
    });
}

Transfer readStream(const Board& board, uint32_t address, uint64_t length, int flags, bool progressShown,
                    const std::function<void(uint32_t at, std::span<const uint8_t> piece)>& consume)
{
    std::vector<uint8_t> piece(static_cast<std::size_t>(std::min<uint64_t>(length, StreamPiece)));
    StreamClock clock("read", address, length, progressShown);
    // do-while: a 0-byte read is still one call, as the library does it.
    uint64_t offset = 0;
    do {
        const auto bytes = std::span(piece).first(static_cast<std::size_t>(std::min<uint64_t>(StreamPiece, length - offset)));
        const uint32_t at = addressAt(address, offset, flags);
        readBlock(board, at, bytes, flags);
        consume(at, bytes);
        clock.advance(bytes.size());
        offset += bytes.size();
        if (const int signal = interruptingSignal(); signal && offset < length)
            return clock.finish(signal);
    } while (offset < length);
    return clock.finish();
}

Transfer writeStream(const Board& board, uint32_t address, ByteSource& source, int flags, bool progressShown)
{
    std::vector<uint8_t> piece(static_cast<std::size_t>(std::min<uint64_t>(source.size().value_or(StreamPiece), StreamPiece)));
    StreamClock clock("write", address, source.size(), progressShown);
    uint64_t offset = 0;
    bool first = true;
    while (true) {
        const auto bytes = std::span(piece).first(source.read(piece));
        if (bytes.empty() && !first)
            break;
        checkAddressRange(address, offset + bytes.size(), flags);
        writeBlock(board, addressAt(address, offset, flags), bytes, flags);
        clock.advance(bytes.size());
        offset += bytes.size();
        first = false;
        // Standard input gives a short piece when a signal ended its wait.
        if (const int signal = interruptingSignal())
            return clock.finish(signal);
        if (bytes.size() < piece.size())
            break;
    }
    return clock.finish();
}

} // namespace mvtool
