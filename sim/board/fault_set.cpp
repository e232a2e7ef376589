/*
 * Decides which armed fault, if any, takes effect on an operation. Each rule keeps its own count,
 * which onOperation raises when faultApplies accepts the operation; a rule that reaches its count
 * is handed back and retired. Opens take a separate path, where refusesOpen reads the count that
 * onOpen raises. A split outlives its rule, since its sizes wait in a queue that takeSplitPiece
 * empties one call at a time.
 */
#include "fault_set.h"

#include <algorithm>

namespace mvsim::detail {

namespace {
constexpr uint8_t RequestInitB = 4, RequestDone = 5, RequestBootRam = 0xa0;

bool controlIn(const Operation& o, std::optional<uint8_t> request)
{
    return o.op == FaultOp::Control && o.in && (!request || o.request == *request);
}
} // namespace

bool faultApplies(const FaultRule& rule, const Operation& o)
{
    if (rule.op != o.op)
        return false;
    if (o.op == FaultOp::Control && rule.request && *rule.request != o.request)
        return false;
    switch (rule.kind) {
    case FaultKind::ShortReply:
        return o.op == FaultOp::BulkIn || controlIn(o, std::nullopt);
    case FaultKind::SplitIn:
    case FaultKind::Late:
        return o.op == FaultOp::BulkIn;
    case FaultKind::Cut:
        return o.op == FaultOp::BulkOut;
    case FaultKind::CorruptReadback:
        return controlIn(o, RequestBootRam);
    case FaultKind::InitBLow:
        return controlIn(o, RequestInitB);
    case FaultKind::DoneLow:
        return controlIn(o, RequestDone);
    case FaultKind::Access:
        return false; // decided before the open, see refusesOpen
    case FaultKind::Busy:
    case FaultKind::Timeout:
    case FaultKind::Stall:
    case FaultKind::Vanish:
    case FaultKind::Protocol:
        return true;
    }
    return false;
}

void FaultSet::clear()
{
    rules_.clear();
    pieces_.clear();
}

std::optional<FaultRule> FaultSet::onOperation(const Operation& operation)
{
    std::optional<FaultRule> fired;
    for (auto& armed : rules_) {
        if (armed.spent || !faultApplies(armed.rule, operation))
            continue;
        // With nth 3, the first two matches leave seen at 1 and 2; the third goes on to fire.
        if (++armed.seen < armed.rule.nth)
            continue;
        armed.spent = true;
        // No break here: later rules must still count this operation.
        if (!fired)
            fired = armed.rule;
    }
    // Replaces whatever an earlier split left over. A split beaten by an earlier rule arms
    // nothing.
    if (fired && fired->kind == FaultKind::SplitIn)
        pieces_.assign(fired->pieces.begin(), fired->pieces.end());
    return fired;
}

namespace {
bool isOpenRule(const FaultRule& rule)
{
    return rule.op == FaultOp::Open && rule.kind == FaultKind::Access;
}
} // namespace

void FaultSet::onOpen()
{
    for (auto& armed : rules_)
        if (isOpenRule(armed.rule))
            ++armed.seen;
}

bool FaultSet::refusesOpen() const
{
    return std::ranges::any_of(rules_, [](const Armed& armed) {
        // With nth 3, two counted opens give 2 + 1 >= 3, so the next is refused. seen never falls,
        // so refusal lasts until clear().
        return isOpenRule(armed.rule) && armed.seen + 1 >= armed.rule.nth;
    });
}

std::optional<std::size_t> FaultSet::takeSplitPiece()
{
    if (pieces_.empty())
        return std::nullopt;
    const std::size_t piece = pieces_.front();
    pieces_.pop_front();
    return piece;
}

} // namespace mvsim::detail
