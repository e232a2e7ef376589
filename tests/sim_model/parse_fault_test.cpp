// parseFault: the launcher's --fault syntax.
#include <gtest/gtest.h>

#include <stdexcept>

#include "faults.h"

namespace mvsim {
namespace {

// These tests hold parseFault to the launcher's fault syntax from both sides. One table pairs
// accepted rules with the field values the returned FaultRule must have, and the other pairs
// refused rules with a piece of the std::invalid_argument text they must cause. The rows share no
// state, so one can be added or moved alone. In a row here an empty request or board means the
// rule left it out, nth is 1 unless the rule has @N, and count stays 0 for faults without a byte
// count.
struct Good {
    const char* text;
    FaultOp op;
    std::optional<uint8_t> request;
    unsigned nth;
    FaultKind kind;
    std::size_t count;
    std::vector<std::size_t> pieces;
    std::optional<unsigned> board;
};

TEST(ParseFault, AcceptsTheDocumentedForms)
{
    // Numbers may be decimal or hexadecimal: "board=0:clear-halt@0x2=timeout" gives board 0 and
    // nth 2. Board 0 has to stay distinct from no board at all, which is why the field is
    // optional.
    const Good cases[] = {
        {"bulk-in@2=timeout", FaultOp::BulkIn, {}, 2, FaultKind::Timeout, 0, {}, {}},
        {"control:0xa0@3=corrupt-readback", FaultOp::Control, 0xa0, 3, FaultKind::CorruptReadback, 0, {}, {}},
        {"bulk-in=split:3000,5192", FaultOp::BulkIn, {}, 1, FaultKind::SplitIn, 0, {3000, 5192}, {}},
        {"board=1:claim=vanish", FaultOp::Claim, {}, 1, FaultKind::Vanish, 0, {}, 1},
        {"control:8=short:5", FaultOp::Control, 8, 1, FaultKind::ShortReply, 5, {}, {}},
        {"bulk-out@10=stall", FaultOp::BulkOut, {}, 10, FaultKind::Stall, 0, {}, {}},
        {"reset=protocol", FaultOp::Reset, {}, 1, FaultKind::Protocol, 0, {}, {}},
        {"board=0:clear-halt@0x2=timeout", FaultOp::ClearHalt, {}, 2, FaultKind::Timeout, 0, {}, 0},
        {"control=initb-low", FaultOp::Control, {}, 1, FaultKind::InitBLow, 0, {}, {}},
        {"control:5=done-low", FaultOp::Control, 5, 1, FaultKind::DoneLow, 0, {}, {}},
        {"claim=busy", FaultOp::Claim, {}, 1, FaultKind::Busy, 0, {}, {}},
        {"board=1:open@2=access", FaultOp::Open, {}, 2, FaultKind::Access, 0, {}, 1},
        {"bulk-in@3=late", FaultOp::BulkIn, {}, 3, FaultKind::Late, 0, {}, {}},
        {"bulk-out=cut:100000", FaultOp::BulkOut, {}, 1, FaultKind::Cut, 100000, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FaultRule r = parseFault(c.text);
        EXPECT_EQ(r.op, c.op);
        EXPECT_EQ(r.request, c.request);
        EXPECT_EQ(r.nth, c.nth);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.pieces, c.pieces);
        EXPECT_EQ(r.board, c.board);
    }
}

TEST(ParseFault, RejectsBadRulesNamingTheBadPart)
{
    // The second string is the part of the message that must appear, usually with the offending
    // text quoted. Where a rule is wrong in two ways the expected message fixes the order of the
    // checks: "bulk-out=late:3" must complain about the argument, although "bulk-out=late" is
    // refused for its operation. 0x100 is 256, one more than the uint8_t request can hold.
    const std::pair<const char*, const char*> cases[] = {
        {"", "expected OP[@N]=FAULT"},
        {"bulk-in", "expected OP[@N]=FAULT"},
        {"bulk-in=", "expected OP[@N]=FAULT"},
        {"bulk-up=stall", "unknown operation \"bulk-up\""},
        {"bulk-in=explode", "unknown fault \"explode\""},
        {"bulk-in@0=stall", "N counts from 1"},
        {"bulk-in@two=stall", "count N \"two\" is not a number"},
        {"control:0x100=stall", "request 256 is too large"},
        {"claim:4=stall", "only control takes a request code"},
        {"bulk-in=short", "short needs a byte count"},
        {"bulk-in=split:10,,5", "split piece \"\" is not a number"},
        {"bulk-in=split:0", "at least 1 byte"},
        {"bulk-out=split:5", "split applies to bulk-in only"},
        {"reset=short:5", "short applies to bulk-in and control only"},
        {"control:4=done-low", "done-low applies to control request 5 only"},
        {"bulk-in=initb-low", "initb-low applies to control request 4 only"},
        {"bulk-in=timeout:3", "timeout takes no argument"},
        {"board=x:claim=stall", "board index \"x\" is not a number"},
        {"board=1claim=stall", "board=B must be followed by ':'"},
        {"bulk-in=busy", "busy applies to claim only"},
        {"claim=access", "access applies to open only"},
        {"open=stall", "open takes the fault access only"},
        {"open:2=access", "only control takes a request code"},
        {"bulk-out=late", "late applies to bulk-in only"},
        {"bulk-in=cut:5", "cut applies to bulk-out only"},
        {"bulk-out=cut", "cut needs a byte count"},
        {"bulk-out=late:3", "late takes no argument"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            parseFault(text);
            // Reached only when a bad rule parses. The failure is not fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // A substring search leaves the rest of the message free to change.
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace mvsim
