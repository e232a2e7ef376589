// A plug-in FPGA model library (morvane-sim/fpga_model.h) loaded with dlopen.
#pragma once

#include <memory>
#include <string>

#include "board.h"

namespace mvsim {

// Loads path (a name without '/' names a file in the current folder when one
// exists, else a library searched as dlopen does) and checks its entry point
// and interface version.  Throws std::runtime_error with a text for the user.
// The source keeps the library loaded while boards use it.
FpgaModelSource loadModelLibrary(const std::string& path, const std::string& args);

} // namespace mvsim
