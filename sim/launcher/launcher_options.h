// Command line of the launcher morvane-sim.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "faults.h"

namespace mvsim {

// --fpga-model [board=B:]PATH[:ARGS]
struct ModelChoice {
    std::optional<unsigned> board; // none: every firmware board
    std::string path;
    std::string args;
};

// --fpga-model-for DESIGN=PATH[:ARGS]
struct DesignChoice {
    std::string design; // a design file, raw or compressed
    ModelChoice model;  // never for one board only
};

// --wave (and --coverage) [board=B:]FILE
struct WaveChoice {
    std::optional<unsigned> board; // none: every firmware board
    std::string path;
};

// --speed [board=B:]high|super
struct SpeedChoice {
    std::optional<unsigned> board; // none: every board
    bool highSpeed = false;
};

// --link-rate [board=B:]MB/s
struct LinkRateChoice {
    std::optional<unsigned> board; // none: every board
    double megabytesPerSecond = 0;
};

// --replay [board=B:]TRACE
struct ReplayChoice {
    std::optional<unsigned> board; // none: board 0
    std::string path;
};

struct LauncherOptions {
    unsigned boards = 1;
    unsigned bootloaderBoards = 0;
    std::optional<uint16_t> vendorId, productId;
    std::optional<std::string> serialPrefix;
    std::optional<std::string> tracePath;
    std::optional<std::size_t> traceData;     // payload bytes kept per URB; none: the trace's default
    std::vector<FaultRule> faults;
    std::vector<ModelChoice> models;
    std::chrono::milliseconds modelWatchdog{30000};
    TimeBase timeBase = TimeBase::Wall;      // --time
    uint64_t idleNs = DefaultIdleNs;         // --idle-ns
    bool keepCommand = false;                // --keep-command: a failed model does not end COMMAND
    std::optional<std::string> modelLogPath; // --model-log: a copy of the lines about models
    std::vector<DesignChoice> designModels;
    bool unconfigured = false;
    std::vector<WaveChoice> waves;
    std::vector<WaveChoice> coverage; // --coverage [board=B:]FILE
    unsigned reenumerateMs = 500;
    std::optional<unsigned> replugMs;
    bool replugKeepsState = false;
    std::vector<SpeedChoice> speeds;
    std::vector<LinkRateChoice> linkRates;
    std::vector<ReplayChoice> replays;
    std::optional<std::string> replayDevice;  // BUS:ADDR of the recorded device
    std::string replayIgnore;                 // byte ranges of OUT data, comma-separated
    bool replayLenient = false;
    bool replayRecordedTiming = false;
    std::vector<std::string> command; // program and its arguments
    // Set by --help and --version: the text to print instead of running.
    std::optional<std::string> output;
};

// Throws std::invalid_argument with a message for the user.  Accepts
// "--opt value" and "--opt=value"; the command follows the first "--".
LauncherOptions parseLauncherOptions(const std::vector<std::string>& args);
ModelChoice parseModelChoice(const std::string& text);
DesignChoice parseDesignChoice(const std::string& text);
WaveChoice parseWaveChoice(const std::string& text);
// The wave file of firmware board index, or "" for none: its own, else the
// one for every board (when it has a model, or no board has one), with "-N"
// before the extension when there are several.
std::string waveFor(const LauncherOptions& options, unsigned index);
// The coverage file of firmware board index, or "" for none, named as waveFor() names waves.
std::string coverageFor(const LauncherOptions& options, unsigned index);
SpeedChoice parseSpeedChoice(const std::string& text);
// Whether board index is on a USB 2.0 port: its own --speed, else the one for every board.
bool highSpeedFor(const LauncherOptions& options, unsigned index);
LinkRateChoice parseLinkRate(const std::string& text);

// The choice that applies to firmware board index: its own, else the one for
// every board; none: the built-in memory.
const ModelChoice* modelFor(const LauncherOptions& options, unsigned index);
// Bulk bytes per second a USB 2.0 link carries.
inline constexpr double HighSpeedLinkRate = 40e6;
// Bulk bytes per second of board index's bus by the same rule, else for a
// High-Speed board HighSpeedLinkRate; 0: no limit.
double linkRateFor(const LauncherOptions& options, unsigned index);

} // namespace mvsim
