// A record that keeps only its newest entries, bounded both in count and in
// the bytes the entries carry, so a long benchmark cannot grow it without end.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace mvsim::detail {

template <class T>
class BoundedLog {
public:
    BoundedLog(std::size_t maxEntries, std::size_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

    // bytes: how much payload the entry carries (counted against maxBytes).
    void push(T value, std::size_t bytes = 0)
    {
        entries_.push_back({std::move(value), bytes});
        bytes_ += bytes;
        while (entries_.size() > maxEntries_ || (bytes_ > maxBytes_ && entries_.size() > 1)) {
            bytes_ -= entries_.front().bytes;
            entries_.pop_front();
        }
    }

    std::vector<T> snapshot() const
    {
        std::vector<T> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_)
            out.push_back(e.value);
        return out;
    }

    void clear()
    {
        entries_.clear();
        bytes_ = 0;
    }

private:
    struct Entry {
        T value;
        std::size_t bytes;
    };
    std::size_t maxEntries_, maxBytes_;
    std::size_t bytes_ = 0;
    std::deque<Entry> entries_;
};

} // namespace mvsim::detail
