// The boards' FPGA per design (--fpga-model-for): each design file's forms as
// the configuration port receives them, and its model, checked at launch.
#pragma once

#include <chrono>
#include <vector>

#include "board.h"
#include "launcher_options.h"

namespace mvsim {

// Throws std::runtime_error with a text for the user when a design cannot be
// read or its model cannot start.
std::vector<DesignModel> designModels(const std::vector<DesignChoice>& choices, std::chrono::milliseconds watchdog);

} // namespace mvsim
