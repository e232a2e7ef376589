// The example design (example_top.v) as an FPGA model, on the bus models of
// <morvane-sim/fpga_bus.h>.  Its address map: 0x20000..0x2FFFF, STREAM,
// every word read pops the design's AXI4-Stream (0x0BADF1F0 when it offers
// none); every other address is its AXI4-Lite register block.  Arguments:
// freq=MHZ (default 100), max_idle_us=US (default 200; see simulation.h).
#include <morvane-sim/fpga_bus.h>

#include "Vexample_top.h"

MVSIM_CLOCK_PORTS(Clock, clk, aresetn);
MVSIM_AXI4_LITE_PORTS(Registers, s_axi_);
MVSIM_AXIS_OUT_PORTS(Producer, m_axis_);

static bool inStream(uint32_t address) { return address >= 0x00020000 && address < 0x00030000; }

struct ExampleModel {
    using Sim = mvsim::bus::Simulation<Vexample_top, Clock>;
    explicit ExampleModel(const std::string& args) : sim("example_top", mvsim::bus::ClockSettings::parse(args))
    {
        reset();
    }
    void reset() { sim.reset(); }
    void write(uint32_t address, const uint8_t* bytes, std::size_t length, bool incrementing)
    {
        if (inStream(address))
            throw mvsim::bus::BusError("the stream window is read only");
        registers.writeBlock(address, bytes, length, incrementing);
    }
    void read(uint32_t address, uint8_t* bytes, std::size_t length, bool incrementing)
    {
        if (inStream(address))
            return stream.read(bytes, length);
        registers.readBlock(address, bytes, length, incrementing);
    }
    Sim sim;
    mvsim::bus::AxiLiteManager<Sim, Registers> registers{sim};
    mvsim::bus::StreamSink<Sim, Producer> stream{sim, 0x0BADF1F0};
};

MVSIM_FPGA_BUS_MODEL(ExampleModel, "AXI example (Verilated)")
