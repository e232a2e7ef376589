// Fault injection for the virtual board: on the Nth operation that matches a
// rule, the board answers with the rule's fault instead of its normal answer.
//
// Launcher syntax (--fault RULE), parsed by parseFault:
//   RULE   := [board=B:]OP[@N]=FAULT
//   OP     := bulk-in | bulk-out | control[:REQ] | claim | reset | clear-halt | open
//             (REQ in decimal or 0x-hex; control without REQ matches every request)
//   N      := which matching operation fires, counted from 1 (default 1)
//   FAULT  := timeout | stall | vanish | protocol | short:K | split:A,B,...
//             | corrupt-readback | initb-low | done-low | busy | access
//             | late | cut:K
//   B      := board index, from 0 (default: every board)
// A rule counts only operations its fault can act on (initb-low: request 4,
// done-low: request 5, corrupt-readback: request 0xA0 in, short: control in or
// bulk-in, split: bulk-in, late: bulk-in, cut: bulk-out, busy: claim, access:
// open); parseFault refuses combinations that never could.
// A stall on a bulk endpoint (stall, cut) halts it, as on real hardware: every
// later transfer on it stalls too, uncounted, until the host clears the halt
// (CLEAR_FEATURE(ENDPOINT_HALT)) or resets the device.  A control stall ends
// with its request, as a protocol stall of endpoint 0 does.
// open=access is the one rule that does not fire once: from the Nth open of
// the device node on, every open for writing fails with EACCES, as a node
// without the udev rule refuses a user for as long as the rule is missing.
// Bulk IN counts once the board has data to deliver, not while it waits.
// Examples: "bulk-in@2=timeout", "control:0xa0@3=corrupt-readback",
//           "bulk-in=split:3000,5192", "board=1:claim=vanish", "claim=busy",
//           "open@2=access", "bulk-in@3=late", "bulk-out=cut:100000".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvsim {

enum class FaultOp { BulkIn, BulkOut, Control, Claim, Reset, ClearHalt, Open };

enum class FaultKind {
    Timeout,         // the operation never completes (the host's time-out fires)
    Stall,           // endpoint stall (LIBUSB_ERROR_PIPE); halts a bulk endpoint until cleared
    Vanish,          // the device is gone: this and every later operation (LIBUSB_ERROR_NO_DEVICE)
    Protocol,        // LIBUSB_ERROR_IO
    ShortReply,      // reply with only `count` bytes (control IN or bulk IN)
    SplitIn,         // deliver the IN data in pieces of `pieces` bytes, one per IN transfer
    CorruptReadback, // boot loader 0xA0 read-back returns altered bytes
    InitBLow,        // request 4 answers 0
    DoneLow,         // request 5 answers 0
    Busy,            // claim: another process holds the interface (EBUSY)
    Access,          // open: no permission on the device node (EACCES), from then on
    Late,            // bulk IN: the answer misses the host's time-out and stays queued for the next IN
    Cut,             // bulk OUT: the board takes `count` bytes, then stalls the transfer (and halts)
};

struct FaultRule {
    FaultOp op = FaultOp::BulkIn;
    std::optional<uint8_t> request; // Control only; empty matches every request
    unsigned nth = 1;               // fires on the nth match, counted from 1
    FaultKind kind = FaultKind::Timeout;
    std::size_t count = 0;          // ShortReply, Cut
    std::vector<std::size_t> pieces; // SplitIn
    std::optional<unsigned> board;  // launcher only: which board; empty = every board
};

// Parses one RULE; throws std::invalid_argument with a message naming the bad part.
FaultRule parseFault(const std::string& text);

} // namespace mvsim
