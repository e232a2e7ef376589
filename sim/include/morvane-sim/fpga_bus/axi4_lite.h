// An AXI4-Lite manager on a Verilated design's subordinate port: one
// transaction per 32-bit word, WSTRB set for the bytes a word holds (a short
// last word writes only its bytes).  SLVERR, DECERR or a handshake that does
// not come within AnswerCycles fails the access with a BusError naming it.
//
//   MVSIM_AXI4_LITE_PORTS(Lite, s_axi_);
//   mvsim::bus::AxiLiteManager<decltype(sim), Lite> lite{sim};
//   lite.write(0x04, 0xA5A5F00D, 0xF);  uint32_t id = lite.read(0x00);
#ifndef MORVANE_SIM_FPGA_BUS_AXI4_LITE_H
#define MORVANE_SIM_FPGA_BUS_AXI4_LITE_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "bus_error.h"
#include "handshake.h"
#include "words.h"

namespace mvsim::bus {

template <class Sim, class Ports>
class AxiLiteManager {
public:
    // Drives the port's inputs idle; do it before the design's reset.
    explicit AxiLiteManager(Sim& sim) : sim_(sim) { idle(); }

    void idle()
    {
        auto& top = sim_.top();
        Ports::awvalid(top) = Ports::wvalid(top) = Ports::bready(top) = 0;
        Ports::arvalid(top) = Ports::rready(top) = 0;
    }

    void write(uint32_t address, uint32_t data, uint8_t strobe)
    {
        auto& top = sim_.top();
        Ports::awaddr(top) = address;
        Ports::wdata(top) = data;
        Ports::wstrb(top) = strobe;
        Ports::awvalid(top) = Ports::wvalid(top) = 1;
        // Address and data may be taken on different edges.
        const bool taken = clockUntil(
            sim_,
            [&] {
                return std::pair{Ports::awvalid(top) && Ports::awready(top), Ports::wvalid(top) && Ports::wready(top)};
            },
            [&](std::pair<bool, bool> handshakes) {
                if (handshakes.first)
                    Ports::awvalid(top) = 0;
                if (handshakes.second)
                    Ports::wvalid(top) = 0;
                return !Ports::awvalid(top) && !Ports::wvalid(top);
            });
        Ports::awvalid(top) = Ports::wvalid(top) = 0;
        if (!taken)
            fail("AXI4-Lite", "write", address, noAnswer("AWREADY/WREADY"));
        Ports::bready(top) = 1;
        Response response = Response::Okay;
        const bool answered = clockUntil(sim_, [&] {
            response = Response(Ports::bresp(top));
            return bool(Ports::bvalid(top));
        });
        Ports::bready(top) = 0;
        if (!answered)
            fail("AXI4-Lite", "write", address, noAnswer("BVALID"));
        check(response, "AXI4-Lite", "write", address);
    }

    uint32_t read(uint32_t address)
    {
        auto& top = sim_.top();
        Ports::araddr(top) = address;
        Ports::arvalid(top) = 1;
        const bool taken = clockUntil(sim_, [&] { return bool(Ports::arready(top)); });
        Ports::arvalid(top) = 0;
        if (!taken)
            fail("AXI4-Lite", "read", address, noAnswer("ARREADY"));
        Ports::rready(top) = 1;
        Response response = Response::Okay;
        uint32_t data = 0;
        const bool answered = clockUntil(sim_, [&] {
            data = Ports::rdata(top);
            response = Response(Ports::rresp(top));
            return bool(Ports::rvalid(top));
        });
        Ports::rready(top) = 0;
        if (!answered)
            fail("AXI4-Lite", "read", address, noAnswer("RVALID"));
        check(response, "AXI4-Lite", "read", address);
        return data;
    }

    // A piece of a data phase, word by word (fpga_model.h, Pieces).
    void writeBlock(uint32_t address, const uint8_t* bytes, std::size_t length, bool incrementing)
    {
        for (std::size_t offset = 0; offset < length; offset += WordBytes) {
            const std::size_t lanes = lanesAt(offset, length);
            write(incrementing ? address + uint32_t(offset) : address, wordFrom(bytes + offset, lanes),
                  strobeOf(lanes));
        }
    }

    // A short last word still reads a whole word.
    void readBlock(uint32_t address, uint8_t* bytes, std::size_t length, bool incrementing)
    {
        for (std::size_t offset = 0; offset < length; offset += WordBytes)
            wordTo(read(incrementing ? address + uint32_t(offset) : address), bytes + offset,
                   lanesAt(offset, length));
    }

private:
    Sim& sim_;
};

} // namespace mvsim::bus

#endif
