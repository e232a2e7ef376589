// The block protocol spoken on bulk OUT 0x02 / bulk IN 0x86.
//
// The host sends an 8192-byte header packet; only its first 8 bytes count:
//   control word (LE): bits 0..23 length L, bits 24..29 reserved (recorded,
//                      otherwise ignored), bit 30 addressing, bit 31 1 = write
//   address (LE32)
// A write is followed by L' = L rounded up to 8192 bytes in the same stream:
// the first L go to the FPGA model, the rest is fill and is dropped.  A read
// queues L' bytes for bulk IN: the first L from the model, then zero fill.
// Bit 30 (set: incrementing addresses, clear: one fixed address) is passed on
// to the model, which gives it its meaning.
//
// The stream may be cut anywhere: the parser keeps its place across calls.
// The model is called on whole 32-bit words of the data phase, as a bus would
// move them; a word cut by a transfer boundary waits in a carry, and only the
// last piece of a phase whose L is no multiple of 4 is shorter.  Each answer
// a bulk IN transfer reaches takes at most one model read.  The model learns
// of each phase, its address and L, when its header arrives.
//
// One command at a time: a header that comes while an answer is unread ends
// that answer (its bytes are dropped, never handed to a later read), and the
// board halts bulk IN, so that the host's next IN stalls instead of taking
// another command's data; clearing the halt empties the endpoint, the new
// command's answer with it.  An answer held past the host's time-out (a late
// one) is in the endpoint's buffer already and stays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "board.h"
#include "bounded_log.h"
#include "fpga_model_instance.h"

namespace mvsim::detail {

class BlockProtocol {
public:
    static constexpr std::size_t DataUnit = 8192; // L is padded to this

    // Bulk OUT bytes, any size, any cut.  False when the model refused write
    // data: the rest of that write is dropped and the next bytes are a header.
    bool receive(std::span<const uint8_t> bytes, FpgaModelInstance& model);
    // Bytes of the read answers still to be delivered.
    std::size_t queued() const;
    // True while a read answer is due, also the zero-length one of a 0-byte read.
    bool answerDue() const { return !answers_.empty(); }
    // True while answer bytes are due before any zero-length packet.
    bool dataDue() const { return !answers_.empty() && answers_.front().total != 0; }
    // Bulk IN: delivers min(out.size(), queued()) bytes, running from one
    // answer into the next as packets on the endpoint would, up to a
    // zero-length answer; their count in delivered.  Failed when the model
    // refused the read (that answer is dropped).  Pending while a contained
    // model reads: delivered bytes are taken, the rest of out is to be asked
    // for again.
    Outcome deliver(std::span<uint8_t> out, FpgaModelInstance& model, std::size_t& delivered);
    // The zero-length packet of a 0-byte read, when it is next: taken (it
    // ends the IN transfer that gets it).
    bool takeZeroLengthPacket();
    // True once after a header ended an answer the host had not read.
    bool takeDroppedAnswer() { return std::exchange(droppedAnswer_, false); }
    // The answer due now was held past the host's time-out: it stays in the
    // endpoint's buffer for later IN transfers, also after a new header.
    void holdAnswer();

    void flushOut(); // forget a half-received header or write data
    void flushIn(FpgaModelInstance& model); // forget the queued read answers

    std::vector<BlockCommand> commands() const { return commands_.snapshot(); }
    uint32_t violations() const { return violations_; }
    void clearRecord();

private:
    // A word of a data phase that a transfer boundary cut.
    struct Carry {
        std::array<uint8_t, 4> bytes{};
        std::size_t size = 0; // write: bytes gathered; read: bytes fetched
        std::size_t used = 0; // read: bytes of it already delivered
    };

    // One data phase: a write being received or a read answer being sent.
    struct Transfer {
        BlockCommand command;
        std::size_t total; // L'
        std::size_t done;  // bytes of the L' already moved
        uint64_t phase;    // which data phase, counted from 1
        Carry carry{};
        bool held = false; // read answer kept after a new header (holdAnswer)
    };

    void receiveHeader(std::span<const uint8_t>& bytes, FpgaModelInstance& model);
    bool receiveWriteData(std::span<const uint8_t>& bytes, FpgaModelInstance& model);
    static bool store(Transfer& write, std::span<const uint8_t> bytes, FpgaModelInstance& model);
    Outcome load(Transfer& answer, std::span<uint8_t> out, FpgaModelInstance& model);
    Outcome deliverFront(std::span<uint8_t> out, FpgaModelInstance& model, std::size_t& delivered);
    void decodeHeader(FpgaModelInstance& model);

    std::array<uint8_t, 8> head_{};
    std::size_t headerReceived_ = 0;  // of HeaderPacketSize
    std::optional<Transfer> write_;   // set while write data is expected
    std::deque<Transfer> answers_;    // read answers with bytes to deliver, oldest first
    BoundedLog<BlockCommand> commands_{4096, SIZE_MAX};
    uint32_t violations_ = 0;
    bool droppedAnswer_ = false;
    uint64_t phases_ = 0;
    std::vector<uint8_t> fetched_; // a read that ends inside a word, in whole words
};

} // namespace mvsim::detail
