/*
 * Passes fixed-size blocks from a filling thread to a writing thread in the order they were
 * filled. The filler calls fillable and then filled, the writer writable and then written. One
 * mutex guards the bookkeeping, while the bytes are used outside it because a block belongs to one
 * side at a time.
 */
#include "block_ring.h"

#include <algorithm>

namespace mvtool {

BlockRing::BlockRing(std::size_t blocks, std::size_t blockBytes)
    : memory_(blocks * blockBytes), blockBytes_(blockBytes), lengths_(blocks), order_(blocks)
{
    // Pushed in descending order, so the first block taken from the back is 0.
    for (std::size_t index = blocks; index-- > 0;)
        free_.push_back(index);
}

std::span<uint8_t> BlockRing::block(std::size_t index)
{
    return std::span<uint8_t>(memory_).subspan(index * blockBytes_, blockBytes_);
}

std::optional<std::span<uint8_t>> BlockRing::fillable()
{
    std::unique_lock lock(mutex_);
    // Counted before the wait, so a call that blocks adds one however often it wakes.
    if (free_.empty() && !abandoned_)
        ++readerWaits_;
    changed_.wait(lock, [this] { return !free_.empty() || abandoned_; });
    // Abandoning wins even when a block is free.
    if (abandoned_)
        return std::nullopt;
    filling_ = free_.back();
    free_.pop_back();
    return block(filling_);
}

void BlockRing::filled(std::size_t bytes)
{
    {
        const std::scoped_lock lock(mutex_);
        lengths_[filling_] = bytes;
        // With 4 blocks, oldest_ 3 and full_ 2, the entry goes to (3 + 2) % 4 = 1.
        order_[(oldest_ + full_) % order_.size()] = filling_;
        ++full_;
    }
    changed_.notify_all();
}

void BlockRing::finish()
{
    {
        const std::scoped_lock lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

std::optional<std::span<const uint8_t>> BlockRing::writable()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return full_ > 0 || finished_; });
    // Reached only after finish; blocks still full are handed out first.
    if (full_ == 0)
        return std::nullopt;
    const std::size_t index = order_[oldest_];
    return block(index).first(lengths_[index]);
}

void BlockRing::written()
{
    {
        const std::scoped_lock lock(mutex_);
        free_.push_back(order_[oldest_]);
        oldest_ = (oldest_ + 1) % order_.size();
        --full_;
    }
    changed_.notify_all();
}

void BlockRing::abandon()
{
    {
        const std::scoped_lock lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

uint64_t BlockRing::readerWaits() const
{
    const std::scoped_lock lock(mutex_);
    return readerWaits_;
}

std::size_t ringBlocks(std::size_t ringBytes, std::size_t blockBytes)
{
    // A block size of 0 counts as 1, and the result stays within 4 to 1024 blocks.
    return std::clamp<std::size_t>(ringBytes / std::max<std::size_t>(blockBytes, 1), 4, 1024);
}

} // namespace mvtool
