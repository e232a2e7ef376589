// Bus models for a Verilated design behind a virtual board (CMake target
// morvane::fpga_bus, pkg-config morvane-sim-fpga-bus; C++20):
//   fpga_bus/ports.h        bindings of a top's ports by their AXI names
//   fpga_bus/simulation.h   the design's clock, time, waves and coverage
//   fpga_bus/axi4_lite.h    AXI4-Lite manager: a transaction per word, WSTRB
//   fpga_bus/axi4.h         AXI4 manager: INCR bursts of up to 256 beats
//   fpga_bus/axi4_stream.h  AXI4-Stream source (TLAST, TKEEP) and sink
//   fpga_bus/model_entry.h  the model interface around a C++ model class
// examples/fpga-model/axi_model.cpp is a whole wrapper.
#ifndef MORVANE_SIM_FPGA_BUS_H
#define MORVANE_SIM_FPGA_BUS_H

#include "fpga_bus/axi4.h"
#include "fpga_bus/axi4_lite.h"
#include "fpga_bus/axi4_stream.h"
#include "fpga_bus/model_entry.h"
#include "fpga_bus/ports.h"
#include "fpga_bus/simulation.h"

#endif
