/*
 * Splits each transfer at page borders and copies piece by piece. Writes create the pages they
 * touch; reads leave the map alone and give zeros where no page exists.
 */
#include "paged_memory.h"

#include <algorithm>
#include <cstring>

namespace mvsim::detail {

namespace {

struct Chunk {
    uint32_t page;
    std::size_t offset; // within the page
    std::size_t size;
};

// The piece of [address, address + remaining) that lies in one page.
Chunk chunkAt(uint32_t address, std::size_t remaining, std::size_t pageSize)
{
    // Address 0x1FFF0 with 0x30 bytes left gives page 1, offset 0xFFF0, size 0x10; the next round
    // takes the other 0x20 from the start of page 2.
    const std::size_t offset = address % pageSize;
    return {static_cast<uint32_t>(address / pageSize), offset, std::min(remaining, pageSize - offset)};
}

} // namespace

void PagedMemory::write(uint32_t address, std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const Chunk c = chunkAt(address, bytes.size(), PageSize);
        auto& page = pages_[c.page];
        if (!page) {
            // Skip zeroing a page the write fills completely (large writes).
            page = std::make_unique_for_overwrite<Page>();
            // A partly filled new page must be zeroed, or its unwritten bytes would read as
            // garbage.
            if (c.size < PageSize)
                page->fill(0);
        }
        std::memcpy(page->data() + c.offset, bytes.data(), c.size);
        bytes = bytes.subspan(c.size);
        // Unsigned overflow does the wrap: 0xFFFFFFF0 plus 0x10 is 0, so the next piece lands in
        // page 0.
        address += static_cast<uint32_t>(c.size);
    }
}

void PagedMemory::read(uint32_t address, std::span<uint8_t> out) const
{
    while (!out.empty()) {
        const Chunk c = chunkAt(address, out.size(), PageSize);
        const auto it = pages_.find(c.page);
        if (it == pages_.end())
            std::memset(out.data(), 0, c.size);
        else
            std::memcpy(out.data(), it->second->data() + c.offset, c.size);
        out = out.subspan(c.size);
        address += static_cast<uint32_t>(c.size);
    }
}

std::vector<uint8_t> PagedMemory::read(uint32_t address, std::size_t length) const
{
    std::vector<uint8_t> bytes(length);
    read(address, bytes);
    return bytes;
}

} // namespace mvsim::detail
