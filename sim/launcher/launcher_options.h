// Command line of the launcher morvane-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"

namespace mvsim {

struct LauncherOptions {
    unsigned boards = 1;
    unsigned bootloaderBoards = 0;
    std::optional<uint16_t> vendorId, productId;
    std::optional<std::string> serialPrefix;
    std::optional<std::string> tracePath;
    std::vector<FaultRule> faults;
    std::vector<std::string> command; // program and its arguments
    bool help = false;
};

// Throws std::invalid_argument with a message for the user.
LauncherOptions parseLauncherOptions(const std::vector<std::string>& args);

std::string launcherHelp();

} // namespace mvsim
