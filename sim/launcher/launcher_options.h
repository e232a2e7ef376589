// Command line of the launcher morvane-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"

namespace mvsim {

// --fpga-model [board=B:]PATH[:ARGS]
struct ModelChoice {
    std::optional<unsigned> board; // none: every firmware board
    std::string path;
    std::string args;
};

// --link-rate [board=B:]MB/s
struct LinkRateChoice {
    std::optional<unsigned> board; // none: every board
    double megabytesPerSecond = 0;
};

struct LauncherOptions {
    unsigned boards = 1;
    unsigned bootloaderBoards = 0;
    std::optional<uint16_t> vendorId, productId;
    std::optional<std::string> serialPrefix;
    std::optional<std::string> tracePath;
    std::vector<FaultRule> faults;
    std::vector<ModelChoice> models;
    std::vector<LinkRateChoice> linkRates;
    std::vector<std::string> command; // program and its arguments
    // Set by --help and --version: the text to print instead of running.
    std::optional<std::string> output;
};

// Throws std::invalid_argument with a message for the user.  Accepts
// "--opt value" and "--opt=value"; the command follows the first "--".
LauncherOptions parseLauncherOptions(const std::vector<std::string>& args);
ModelChoice parseModelChoice(const std::string& text);
LinkRateChoice parseLinkRate(const std::string& text);

// The choice that applies to firmware board index: its own, else the one for
// every board; none: the built-in memory.
const ModelChoice* modelFor(const LauncherOptions& options, unsigned index);
// Bulk bytes per second of board index's bus by the same rule; 0: no limit.
double linkRateFor(const LauncherOptions& options, unsigned index);

} // namespace mvsim
