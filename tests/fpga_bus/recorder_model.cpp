// bus_recorder.v as an FPGA model, so the bus models' tests see from the host
// what the design saw.  Address map: below 0x10000000 the AXI4-Lite records,
// 0x10000000..0x1FFFFFFF the AXI4 memory, from 0x20000000 the AXI4-Stream
// (write only).  Arguments as the example's (freq=MHZ,max_idle_us=US).
#include <morvane-sim/fpga_bus.h>

#include "Vbus_recorder.h"

namespace {

MVSIM_CLOCK_PORTS(Clock, clk, aresetn);
MVSIM_AXI4_LITE_PORTS(Records, s_axil_);
MVSIM_AXI4_PORTS(Memory, s_axi_);
MVSIM_AXIS_IN_PORTS(Stream, s_axis_);

constexpr uint32_t MemoryBase = 0x10000000, StreamBase = 0x20000000;

struct RecorderModel {
    using Sim = mvsim::bus::Simulation<Vbus_recorder, Clock>;
    explicit RecorderModel(const std::string& args) : sim("bus_recorder", mvsim::bus::ClockSettings::parse(args))
    {
        reset();
    }
    void reset() { sim.reset(); }
    void beginPhase(uint32_t address, uint32_t length, bool write, bool)
    {
        if (write && address >= StreamBase)
            stream.beginPhase(length);
    }
    void write(uint32_t address, const uint8_t* bytes, std::size_t length, bool incrementing)
    {
        if (address >= StreamBase)
            stream.write(address, bytes, length);
        else if (address >= MemoryBase)
            memory.writeBlock(address, bytes, length, incrementing);
        else
            records.writeBlock(address, bytes, length, incrementing);
    }
    void read(uint32_t address, uint8_t* bytes, std::size_t length, bool incrementing)
    {
        if (address >= StreamBase)
            throw mvsim::bus::BusError("the stream is write only");
        if (address >= MemoryBase)
            return memory.readBlock(address, bytes, length, incrementing);
        records.readBlock(address, bytes, length, incrementing);
    }
    Sim sim;
    mvsim::bus::AxiLiteManager<Sim, Records> records{sim};
    mvsim::bus::Axi4Manager<Sim, Memory> memory{sim};
    mvsim::bus::StreamSource<Sim, Stream> stream{sim};
};

} // namespace

MVSIM_FPGA_BUS_MODEL(RecorderModel, "bus recorder (Verilated)")
