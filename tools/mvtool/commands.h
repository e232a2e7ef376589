// Each group of subcommands registers itself on the tool's CLI11 app.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tool.h"

namespace mvtool {

void addIdentityCommands(CLI::App& app, Tool& tool); // list, info, set-user-id
void addMemoryCommands(CLI::App& app, Tool& tool);   // read-reg, write-reg, read, write
void addFpgaCommands(CLI::App& app, Tool& tool);     // program, compress-design, reset-fpga
void addFirmwareCommands(CLI::App& app, Tool& tool); // load-fw, make-fw-image
void addBenchCommand(CLI::App& app, Tool& tool);     // bench
void addWaitCommand(CLI::App& app, Tool& tool);      // wait

// list --watch: a line per arrival and departure until interrupted.
void watchBoards(const Tool& tool, bool asJson);

class Watch;

// The longest time wait and load-fw --wait take: a day, in seconds.
inline constexpr double LongestWait = 86400;

// load-fw --wait: made before the load, so that no return is missed; then
// waits for boards with the firmware ids (the global --vid/--pid) on the
// ports the boot-loader boards were on, a line each on out.
class FirmwareReturn {
public:
    FirmwareReturn(const GlobalOptions& options, uint16_t loaderVendorId, uint16_t loaderProductId);
    ~FirmwareReturn();
    FirmwareReturn(const FirmwareReturn&) = delete;
    FirmwareReturn& operator=(const FirmwareReturn&) = delete;
    // Prints the serial of each board that comes back on out (the sentence
    // around it on standard error, unless -q); raises LibraryError when fewer
    // than boards come back in time.
    void await(int boards, double timeoutSeconds, std::ostream& out);

private:
    const GlobalOptions& options_;
    std::unique_ptr<Watch> watch_;
    std::vector<std::string> loaderPorts_;
};

void addCaptureCommand(CLI::App& app, Tool& tool);   // capture
void addReplayCheckCommand(CLI::App& app, Tool& tool); // replay-check

} // namespace mvtool
