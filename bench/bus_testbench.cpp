// A plain Verilator testbench, the yardstick of co-simulated block speed: the
// recorder design of the bus models' tests clocked in this one process
// through the same AXI4 burst manager its FPGA model uses, 1 MiB blocks
// written and read back for the seconds given (default 2), the rates printed
// as mvtool bench --json prints its own.
//     bus_testbench [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <morvane-sim/fpga_bus.h>

#include "Vbus_recorder.h"

namespace {

MVSIM_CLOCK_PORTS(Clock, clk, aresetn);
MVSIM_AXI4_PORTS(Memory, s_axi_);
using Sim = mvsim::bus::Simulation<Vbus_recorder, Clock>;

constexpr uint32_t MemoryBase = 0x10000000;
constexpr std::size_t Block = 1 << 20;

// MB/s of transfer(block) repeated for seconds.
template <class Transfer>
double rate(double seconds, Transfer transfer)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    double elapsed = 0;
    do {
        transfer();
        bytes += Block;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(bytes) / elapsed / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bus_testbench [SECONDS]  (a positive number)\n");
        return 2;
    }
    Sim sim("bus_recorder", mvsim::bus::ClockSettings{});
    mvsim::bus::Axi4Manager<Sim, Memory> memory{sim};
    Vbus_recorder& top = sim.top();
    top.s_axil_awvalid = top.s_axil_wvalid = top.s_axil_arvalid = top.s_axis_tvalid = 0;
    sim.reset();
    std::vector<uint8_t> block(Block, 0x5A);
    const double write = rate(seconds / 2, [&] { memory.writeBlock(MemoryBase, block.data(), Block, true); });
    const double read = rate(seconds / 2, [&] { memory.readBlock(MemoryBase, block.data(), Block, true); });
    std::printf("{\"write\":{\"mb_per_s\":%.3f},\"read\":{\"mb_per_s\":%.3f}}\n", write, read);
    return 0;
}
