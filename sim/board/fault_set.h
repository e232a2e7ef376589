// The board's armed fault rules.
//
// A rule counts an operation when the operation kind matches, the request
// matches (Control rules with a request code), and the fault can act on it:
//   ShortReply      control IN or bulk IN
//   SplitIn, Late   bulk IN
//   Cut             bulk OUT
//   CorruptReadback control IN request 0xA0
//   InitBLow        control IN request 4
//   DoneLow         control IN request 5
//   Busy            claim
//   Access          none: an open never reaches the board, see refusesOpen
//   the others      any operation of the rule's kind
// so "control=initb-low" means the first request 4, not the first control
// transfer.  A rule fires once, on its nth counted operation.  Should two rules
// reach their nth on the same operation, the one added first takes effect and
// the other is spent as well.
//
// Bulk IN operations are only offered here once the board has data to deliver
// (a bulk IN still waiting for data is polled, not performed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "faults.h"

namespace mvsim::detail {

struct Operation {
    FaultOp op;
    uint8_t request = 0; // Control
    bool in = false;     // Control: data stage direction
};

bool faultApplies(const FaultRule& rule, const Operation& operation);

class FaultSet {
public:
    void add(const FaultRule& rule) { rules_.push_back({rule}); }
    void clear();

    // Counts the operation against every rule; returns the fault to apply now.
    // A SplitIn that fires also arms its pieces for takeSplitPiece().
    std::optional<FaultRule> onOperation(const Operation& operation);

    // Opens of the device node: an Access rule counts the ones that went
    // through and refuses its nth open and every later one.
    void onOpen();
    bool refusesOpen() const;

    // Bulk IN: the size limit of this transfer while a SplitIn is running.
    std::optional<std::size_t> takeSplitPiece();

private:
    struct Armed {
        FaultRule rule;
        unsigned seen = 0;
        bool spent = false;
    };
    std::vector<Armed> rules_;
    std::deque<std::size_t> pieces_;
};

} // namespace mvsim::detail
