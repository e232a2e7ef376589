// parseFault: the launcher's --fault syntax (see faults.h).
#include "faults.h"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace mvsim {

namespace {

// Every helper passes the complete fault text along as whole, so a message about one small part
// still shows the rule it came from.
[[noreturn]] void fail(const std::string& whole, const std::string& why)
{
    throw std::invalid_argument("fault \"" + whole + "\": " + why);
}

// A number in decimal or 0x-hex, at most max.
unsigned long long number(const std::string& whole, std::string_view text, const char* what,
                          unsigned long long max)
{
    int base = 10;
    // A bare "0x" is too short for this branch. It is read as decimal, stops at the x and is
    // rejected below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first character it can't use, so "12ab" would pass as 12
    // without the test on end. It also takes no leading blank or plus sign.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        fail(whole, std::string(what) + " \"" + std::string(text) + "\" is not a number");
    if (value > max)
        fail(whole, std::string(what) + " " + std::to_string(value) + " is too large (at most " +
                       std::to_string(max) + ")");
    return value;
}

// Splits text at the first sep: {before, after}; after is empty without sep.
std::pair<std::string_view, std::optional<std::string_view>> cut(std::string_view text, char sep)
{
    const auto at = text.find(sep);
    if (at == std::string_view::npos)
        return {text, std::nullopt};
    // A separator in last place gives an empty view, not nullopt. Callers rely on the difference:
    // "control:" is a request code that fails to parse, while "control" has none.
    return {text.substr(0, at), text.substr(at + 1)};
}

void parseOp(const std::string& whole, std::string_view text, FaultRule& rule)
{
    const auto [name, request] = cut(text, ':');
    static constexpr std::pair<std::string_view, FaultOp> ops[] = {
        {"bulk-in", FaultOp::BulkIn}, {"bulk-out", FaultOp::BulkOut}, {"control", FaultOp::Control},
        {"claim", FaultOp::Claim},    {"reset", FaultOp::Reset},      {"clear-halt", FaultOp::ClearHalt},
        {"open", FaultOp::Open},
    };
    // A separate flag is needed because rule.op holds a valid operation even when no name matched.
    bool known = false;
    for (const auto& [n, op] : ops)
        if (name == n) {
            rule.op = op;
            known = true;
        }
    if (!known)
        fail(whole, "unknown operation \"" + std::string(name) +
                       "\" (bulk-in, bulk-out, control[:REQ], claim, reset, clear-halt, open)");
    if (request) {
        if (rule.op != FaultOp::Control)
            fail(whole, "only control takes a request code");
        // The limit of 0xff keeps the cast from losing bits. Without a code, request stays unset
        // and the rule matches any control request, unless its kind narrows that.
        rule.request = static_cast<uint8_t>(number(whole, *request, "request", 0xff));
    }
}

void parseKind(const std::string& whole, std::string_view text, FaultRule& rule)
{
    const auto [name, arg] = cut(text, ':');
    static constexpr std::pair<std::string_view, FaultKind> plain[] = {
        {"timeout", FaultKind::Timeout},
        {"stall", FaultKind::Stall},
        {"vanish", FaultKind::Vanish},
        {"protocol", FaultKind::Protocol},
        {"corrupt-readback", FaultKind::CorruptReadback},
        {"initb-low", FaultKind::InitBLow},
        {"done-low", FaultKind::DoneLow},
        {"busy", FaultKind::Busy},
        {"access", FaultKind::Access},
        {"late", FaultKind::Late},
    };
    // Faults with a byte count: short:K, cut:K.
    static constexpr struct {
        std::string_view name;
        FaultKind kind;
        const char* example;
    } counted[] = {
        {"short", FaultKind::ShortReply, "short:100"},
        {"cut", FaultKind::Cut, "cut:100000"},
    };
    // Bounds the parsed value to what a size_t can hold, even where that is narrower than unsigned
    // long long.
    constexpr auto maxSize = std::numeric_limits<std::size_t>::max();
    for (const auto& c : counted)
        if (name == c.name) {
            if (!arg)
                fail(whole, std::string(c.name) + " needs a byte count, e.g. " + c.example);
            rule.kind = c.kind;
            // Zero is accepted here, unlike for split pieces. An empty count, as in "cut:", passes
            // the test above and fails in number().
            rule.count = number(whole, *arg, (std::string(c.name) + " byte count").c_str(), maxSize);
            return;
        }
    if (name == "split") {
        if (!arg)
            fail(whole, "split needs piece sizes, e.g. split:3000,5192");
        rule.kind = FaultKind::SplitIn;
        // Takes one size per round: "3000,5192" gives 3000 with "5192" left, then 5192 with
        // nothing left, which ends the loop. A trailing comma leaves an empty piece, which
        // number() rejects.
        for (std::string_view rest = *arg;;) {
            const auto [piece, more] = cut(rest, ',');
            const auto size = number(whole, piece, "split piece", maxSize);
            if (size == 0)
                fail(whole, "split pieces must be at least 1 byte");
            rule.pieces.push_back(size);
            if (!more)
                break;
            rest = *more;
        }
        return;
    }
    for (const auto& [n, kind] : plain)
        if (name == n) {
            // Tests for the colon itself, so "stall:" is refused as well as "stall:1".
            if (arg)
                fail(whole, std::string(name) + " takes no argument");
            rule.kind = kind;
            return;
        }
    fail(whole, "unknown fault \"" + std::string(name) +
                   "\" (timeout, stall, vanish, protocol, short:K, split:A,B,..., corrupt-readback, "
                   "initb-low, done-low, busy, access, late, cut:K)");
}

// Rejects combinations the board could never act on, so a typo in a test
// setup fails loudly instead of silently injecting nothing.
void checkApplies(const std::string& whole, const FaultRule& rule)
{
    const auto needOp = [&](FaultOp op, const char* name, const char* opName) {
        if (rule.op != op)
            fail(whole, std::string(name) + " applies to " + opName + " only");
    };
    const auto needControl = [&](uint8_t request, const char* name) {
        // A rule without a request code passes, because faultApplies later counts just the
        // matching request. "control=done-low" is therefore fine, while "control:4=done-low" is
        // refused since it could never fire.
        if (rule.op != FaultOp::Control || (rule.request && *rule.request != request))
            fail(whole, std::string(name) + " applies to control request " + std::to_string(request) +
                           " only");
    };
    switch (rule.kind) {
    case FaultKind::ShortReply:
        if (rule.op != FaultOp::BulkIn && rule.op != FaultOp::Control)
            fail(whole, "short applies to bulk-in and control only");
        break;
    case FaultKind::SplitIn:
        needOp(FaultOp::BulkIn, "split", "bulk-in");
        break;
    case FaultKind::CorruptReadback:
        needControl(0xa0, "corrupt-readback");
        break;
    case FaultKind::InitBLow:
        needControl(4, "initb-low");
        break;
    case FaultKind::DoneLow:
        needControl(5, "done-low");
        break;
    case FaultKind::Late:
        needOp(FaultOp::BulkIn, "late", "bulk-in");
        break;
    case FaultKind::Cut:
        needOp(FaultOp::BulkOut, "cut", "bulk-out");
        break;
    case FaultKind::Busy:
        needOp(FaultOp::Claim, "busy", "claim");
        break;
    case FaultKind::Access:
        needOp(FaultOp::Open, "access", "open");
        break;
    // Timeout, stall, vanish and protocol end up here and go with any operation except open.
    default:
        // The device node is opened by the host alone: no answer of the board
        // can shape an open.
        if (rule.op == FaultOp::Open)
            fail(whole, "open takes the fault access only");
        break;
    }
}

} // namespace

// Peels the text from the outside in. For "board=1:control:5@2=done-low" the prefix gives board 1,
// the first '=' splits "control:5@2" from "done-low", and '@' splits off the 2; parseOp then gets
// "control:5". The views point into whole, which must stay alive during the call, but the returned
// rule keeps none of them.
FaultRule parseFault(const std::string& whole)
{
    FaultRule rule;
    std::string_view rest = whole;
    // The prefix has to go first, as its own '=' would otherwise be taken for the one before the
    // fault.
    if (rest.starts_with("board=")) {
        const auto [board, after] = cut(rest.substr(6), ':');
        if (!after)
            fail(whole, "board=B must be followed by ':'");
        rule.board = static_cast<unsigned>(number(whole, board, "board index", 0xffff));
        rest = *after;
    }
    const auto [target, fault] = cut(rest, '=');
    // Catches both a missing '=' and one with nothing behind it.
    if (!fault || fault->empty())
        fail(whole, "expected OP[@N]=FAULT");
    const auto [op, nth] = cut(target, '@');
    parseOp(whole, op, rule);
    // Without "@N", nth keeps the value FaultRule starts with; the same holds for board without
    // its prefix.
    if (nth) {
        rule.nth = static_cast<unsigned>(number(whole, *nth, "count N", std::numeric_limits<unsigned>::max()));
        // A count is raised before it is compared with nth, so 0 would act just like 1.
        if (rule.nth == 0)
            fail(whole, "N counts from 1");
    }
    parseKind(whole, *fault, rule);
    // Must follow both parsers, since it compares the kind with the operation and request they
    // stored.
    checkApplies(whole, rule);
    return rule;
}

} // namespace mvsim
