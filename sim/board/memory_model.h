// The board's built-in FPGA: a sparse 32-bit memory behind the same model
// interface as a plug-in, so the board has one code path for both.
//
// Incrementing accesses read and write memory at consecutive addresses
// (unwritten bytes read 0).  A fixed address behaves as a FIFO register would:
// every 32-bit word of a write lands on the same 4 bytes (so the last word
// stays), and a read returns that word repeated.  configure() is left to the
// board's own rule.
#pragma once

#include <morvane-sim/fpga_model.h>

namespace mvsim::detail {

const mvsim_fpga_model_interface& memoryModel();

} // namespace mvsim::detail
