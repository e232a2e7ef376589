/*
 * Collects the design bytes while configuration mode is open, has the model judge them at the end,
 * and keeps the resulting Done level for repeated questions.
 */
#include "fpga_port.h"

#include <algorithm>

namespace mvsim::detail {

void FpgaPort::beginConfiguration()
{
    configuring_ = true;
    design_.clear();
}

void FpgaPort::capture(std::span<const uint8_t> bytes)
{
    design_.insert(design_.end(), bytes.begin(), bytes.end());
}

std::optional<bool> FpgaPort::endConfiguration(DoneRule rule, FpgaModelInstance& model)
{
    if (configuring_) {
        std::optional<bool> done;
        const Outcome outcome = model.configure(design_, done);
        // configuring_ stays true, so the repeated call asks the model again with the same design.
        if (outcome == Outcome::Pending)
            return std::nullopt;
        // A failed configure() counts as Done low; designComplete() decides only when the model
        // has no rule.
        designDone_ = outcome == Outcome::Done && done.value_or(designComplete(design_));
    }
    configuring_ = false;
    switch (rule) {
    case DoneRule::Always:
        return true;
    case DoneRule::Never:
        return false;
    case DoneRule::Design:
        break;
    }
    return designDone_;
}

Outcome FpgaPort::pulseReset(FpgaModelInstance& model)
{
    const Outcome outcome = model.reset();
    if (outcome != Outcome::Pending)
        ++resets_;
    return outcome;
}

bool FpgaPort::designComplete(std::span<const uint8_t> design)
{
    // Needs 17 bytes: a trailer alone is no design.
    if (design.size() < TrailerSize + 1)
        return false;
    const auto trailer = design.last(TrailerSize);
    return std::all_of(trailer.begin(), trailer.end(), [](uint8_t b) { return b == 0xff; });
}

} // namespace mvsim::detail
