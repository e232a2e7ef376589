// The block protocol spoken on bulk OUT 0x02 / bulk IN 0x86.
//
// The host sends an 8192-byte header packet; only its first 8 bytes count:
//   control word (LE): bits 0..23 length L, bits 24..29 reserved (recorded,
//                      otherwise ignored), bit 30 addressing, bit 31 1 = write
//   address (LE32)
// A write is followed by L' = L rounded up to 8192 bytes in the same stream:
// the first L go to memory, the rest is fill and is dropped.  A read queues L'
// bytes for bulk IN: the first L from memory, then zero fill.
//
// Bit 30 set: incrementing addresses.  Bit 30 clear: one fixed address, as a
// FIFO register would behave: every 32-bit word of a write lands on the same
// 4 bytes (so the last word stays), and a read returns that word repeated.
//
// The stream may be cut anywhere: the parser keeps its place across calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board.h"
#include "bounded_log.h"
#include "paged_memory.h"

namespace mvsim::detail {

class BlockProtocol {
public:
    static constexpr std::size_t DataUnit = 8192; // L is padded to this

    // Bulk OUT bytes, any size, any cut.
    void receive(std::span<const uint8_t> bytes, PagedMemory& memory);
    // Bytes of the read answer still to be delivered.
    std::size_t queued() const;
    // True while a read answer is due, also the zero-length one of a 0-byte read.
    bool answerDue() const { return answer_.has_value(); }
    // Bulk IN: delivers min(out.size(), queued()) bytes; returns how many.
    std::size_t deliver(std::span<uint8_t> out, const PagedMemory& memory);

    void flushOut(); // forget a half-received header or write data
    void flushIn();  // forget the queued read answer

    std::vector<BlockCommand> commands() const { return commands_.snapshot(); }
    uint32_t violations() const { return violations_; }
    void clearRecord();

private:
    // One data phase: a write being received or a read answer being sent.
    struct Transfer {
        BlockCommand command;
        std::size_t total; // L'
        std::size_t done;  // bytes of the L' already moved
    };

    void receiveHeader(std::span<const uint8_t>& bytes);
    void receiveWriteData(std::span<const uint8_t>& bytes, PagedMemory& memory);
    void decodeHeader();

    std::array<uint8_t, 8> head_{};
    std::size_t headerReceived_ = 0;  // of HeaderPacketSize
    std::optional<Transfer> write_;   // set while write data is expected
    std::optional<Transfer> answer_;  // set while read answer bytes remain
    BoundedLog<BlockCommand> commands_{4096, SIZE_MAX};
    uint32_t violations_ = 0;
};

} // namespace mvsim::detail
