#include "fpga_port.h"

#include <algorithm>

namespace mvsim::detail {

namespace {
constexpr std::size_t TrailerSize = 16;
}

void FpgaPort::beginConfiguration()
{
    configuring_ = true;
    design_.clear();
}

void FpgaPort::capture(std::span<const uint8_t> bytes)
{
    design_.insert(design_.end(), bytes.begin(), bytes.end());
}

bool FpgaPort::endConfiguration(DoneRule rule, FpgaModelInstance& model)
{
    if (configuring_)
        designDone_ = model.configure(design_).value_or(designComplete(design_));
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

bool FpgaPort::pulseReset(FpgaModelInstance& model)
{
    ++resets_;
    return model.reset();
}

bool FpgaPort::designComplete(std::span<const uint8_t> design)
{
    if (design.size() < TrailerSize + 1)
        return false;
    const auto trailer = design.last(TrailerSize);
    return std::all_of(trailer.begin(), trailer.end(), [](uint8_t b) { return b == 0xff; });
}

} // namespace mvsim::detail
