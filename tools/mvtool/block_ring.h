// A ring of preallocated blocks between one reader and one writer thread:
// the writer empties blocks in the order the reader filled them, and neither
// copies nor allocates once the ring is made.  The reader gets the block
// freed last, still in the cache, so a writer that keeps up keeps the reads
// in two or three blocks however large the ring is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace mvtool {

class BlockRing {
public:
    BlockRing(std::size_t blocks, std::size_t blockBytes);

    // Reader side.  The next block to fill, waiting while all are full;
    // nothing once the writer has given up.
    std::optional<std::span<uint8_t>> fillable();
    // The block fillable() gave now holds bytes bytes for the writer.
    void filled(std::size_t bytes);
    // No more blocks will come.
    void finish();

    // Writer side.  The oldest filled block, waiting while none is; nothing
    // once the reader has finished and every block is written.
    std::optional<std::span<const uint8_t>> writable();
    // The block writable() gave is free again.
    void written();
    // The writer stops: wakes and stops the reader.
    void abandon();

    // How often the reader found every block full and had to wait.
    uint64_t readerWaits() const;
    std::size_t blocks() const { return lengths_.size(); }

private:
    std::span<uint8_t> block(std::size_t index);

    std::vector<uint8_t> memory_;
    std::size_t blockBytes_;
    std::vector<std::size_t> lengths_; // bytes held by each filled block
    std::vector<std::size_t> free_;    // a stack: the block freed last on top
    std::vector<std::size_t> order_;   // filled blocks, a queue in a circle
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filling_ = 0, oldest_ = 0, full_ = 0;
    bool finished_ = false, abandoned_ = false;
    uint64_t readerWaits_ = 0;
};

// Blocks for a ring of about ringBytes, at least 4 so that reads overlap
// writes, at most 1024 so that tiny blocks keep the ring small too.
std::size_t ringBlocks(std::size_t ringBytes, std::size_t blockBytes);
// About 40 ms at a SuperSpeed link's 380 MB/s: room for a file that stalls.
inline constexpr std::size_t DefaultRingBytes = std::size_t{16} << 20;

} // namespace mvtool
