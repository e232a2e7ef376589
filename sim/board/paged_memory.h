// A sparse 32-bit byte-addressed memory made of 64 KiB pages.  Big pages keep
// a 16 MiB transfer at a few hundred page look-ups and one memcpy each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace mvsim::detail {

class PagedMemory {
public:
    static constexpr std::size_t PageSize = 64 * 1024;

    // Addresses wrap around at 2^32, as a 32-bit address bus would.
    void write(uint32_t address, std::span<const uint8_t> bytes);
    void read(uint32_t address, std::span<uint8_t> out) const; // unwritten bytes read 0
    std::vector<uint8_t> read(uint32_t address, std::size_t length) const;

private:
    using Page = std::array<uint8_t, PageSize>;
    std::map<uint32_t, std::unique_ptr<Page>> pages_; // key: page number
};

} // namespace mvsim::detail
