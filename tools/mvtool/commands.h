// Each group of subcommands registers itself on the tool's CLI11 app.
#pragma once

#include <CLI/CLI.hpp>

#include "tool.h"

namespace mvtool {

void addIdentityCommands(CLI::App& app, Tool& tool); // list, info, set-user-id
void addMemoryCommands(CLI::App& app, Tool& tool);   // read-reg, write-reg, read, write
void addFpgaCommands(CLI::App& app, Tool& tool);     // program, compress-design, reset-fpga
void addFirmwareCommands(CLI::App& app, Tool& tool); // load-fw, make-fw-image
void addBenchCommand(CLI::App& app, Tool& tool);     // bench
void addCaptureCommand(CLI::App& app, Tool& tool);   // capture

} // namespace mvtool
