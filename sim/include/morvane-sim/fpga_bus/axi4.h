// An AXI4 manager on a Verilated design's subordinate port, for block
// transfers: an incrementing piece goes as INCR bursts of up to 256 beats
// that never cross a 4 KiB boundary, a fixed-address one (a FIFO port) as
// FIXED bursts of up to 16 beats; 32-bit beats (AxSIZE 2), WSTRB marking the
// bytes of a short last beat.  Address and data go out together, the next
// beat on the edge after the design took one.  SLVERR, DECERR or a handshake
// that does not come within AnswerCycles fails the access with a BusError;
// a read burst is always taken to its RLAST first.  Addresses go out as the
// host gave them: a design that needs aligned bursts gets word-aligned
// addresses from a host that sends them.
//
//   MVSIM_AXI4_PORTS(Memory, s_axi_);
//   mvsim::bus::Axi4Manager<decltype(sim), Memory> memory{sim};
//   memory.writeBlock(0x1000, bytes, 4096, true);
#ifndef MORVANE_SIM_FPGA_BUS_AXI4_H
#define MORVANE_SIM_FPGA_BUS_AXI4_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "bus_error.h"
#include "handshake.h"
#include "words.h"

namespace mvsim::bus {

constexpr std::size_t MaxIncrBeats = 256, MaxFixedBeats = 16, BurstBoundary = 4096;

// The bytes of the next burst at address: at most its beats, never past a 4 KiB boundary.
inline std::size_t burstBytes(uint32_t address, std::size_t remaining, bool incrementing)
{
    if (!incrementing)
        return std::min(remaining, MaxFixedBeats * WordBytes);
    const std::size_t toBoundary = BurstBoundary - (address % BurstBoundary);
    return std::min({remaining, MaxIncrBeats * WordBytes, toBoundary});
}

template <class Sim, class Ports>
class Axi4Manager {
public:
    // Drives the port's inputs idle; do it before the design's reset.
    explicit Axi4Manager(Sim& sim) : sim_(sim) { idle(); }

    void idle()
    {
        auto& top = sim_.top();
        Ports::awvalid(top) = Ports::wvalid(top) = Ports::bready(top) = 0;
        Ports::arvalid(top) = Ports::rready(top) = 0;
    }

    void writeBlock(uint32_t address, const uint8_t* bytes, std::size_t length, bool incrementing)
    {
        for (std::size_t offset = 0; offset < length;) {
            const uint32_t at = incrementing ? address + uint32_t(offset) : address;
            const std::size_t size = burstBytes(at, length - offset, incrementing);
            writeBurst(at, bytes + offset, size, incrementing);
            offset += size;
        }
    }

    // A short last beat still reads a whole word.
    void readBlock(uint32_t address, uint8_t* bytes, std::size_t length, bool incrementing)
    {
        for (std::size_t offset = 0; offset < length;) {
            const uint32_t at = incrementing ? address + uint32_t(offset) : address;
            const std::size_t size = burstBytes(at, length - offset, incrementing);
            readBurst(at, bytes + offset, size, incrementing);
            offset += size;
        }
    }

private:
    static constexpr uint8_t Fixed = 0, Incr = 1, FourBytes = 2;

    void writeBurst(uint32_t address, const uint8_t* bytes, std::size_t length, bool incrementing)
    {
        auto& top = sim_.top();
        const std::size_t beats = (length + WordBytes - 1) / WordBytes;
        Ports::awaddr(top) = address;
        Ports::awlen(top) = uint8_t(beats - 1);
        Ports::awsize(top) = FourBytes;
        Ports::awburst(top) = incrementing ? Incr : Fixed;
        Ports::awvalid(top) = 1;
        std::size_t beat = 0;
        const auto offer = [&] {
            const std::size_t lanes = lanesAt(beat * WordBytes, length);
            Ports::wdata(top) = wordFrom(bytes + beat * WordBytes, lanes);
            Ports::wstrb(top) = strobeOf(lanes);
            Ports::wlast(top) = beat + 1 == beats;
            Ports::wvalid(top) = 1;
        };
        offer();
        while (Ports::awvalid(top) || beat < beats) {
            const bool moved = clockUntil(
                sim_,
                [&] {
                    return std::pair{Ports::awvalid(top) && Ports::awready(top),
                                     Ports::wvalid(top) && Ports::wready(top)};
                },
                [&](std::pair<bool, bool> handshakes) {
                    if (handshakes.first)
                        Ports::awvalid(top) = 0;
                    if (handshakes.second && ++beat < beats)
                        offer();
                    else if (handshakes.second)
                        Ports::wvalid(top) = 0;
                    return handshakes.first || handshakes.second;
                });
            if (!moved) {
                idle();
                fail("AXI4", "write burst", address, noAnswer(Ports::awvalid(top) ? "AWREADY" : "WREADY"));
            }
        }
        Ports::bready(top) = 1;
        Response response = Response::Okay;
        const bool answered = clockUntil(sim_, [&] {
            response = Response(Ports::bresp(top));
            return bool(Ports::bvalid(top));
        });
        Ports::bready(top) = 0;
        if (!answered)
            fail("AXI4", "write burst", address, noAnswer("BVALID"));
        check(response, "AXI4", "write burst", address);
    }

    void readBurst(uint32_t address, uint8_t* bytes, std::size_t length, bool incrementing)
    {
        auto& top = sim_.top();
        const std::size_t beats = (length + WordBytes - 1) / WordBytes;
        Ports::araddr(top) = address;
        Ports::arlen(top) = uint8_t(beats - 1);
        Ports::arsize(top) = FourBytes;
        Ports::arburst(top) = incrementing ? Incr : Fixed;
        Ports::arvalid(top) = 1;
        const bool taken = clockUntil(sim_, [&] { return bool(Ports::arready(top)); });
        Ports::arvalid(top) = 0;
        if (!taken)
            fail("AXI4", "read burst", address, noAnswer("ARREADY"));
        Ports::rready(top) = 1;
        Response worst = Response::Okay;
        bool last = false;
        for (std::size_t beat = 0; !last;) {
            const bool answered = clockUntil(sim_, [&] {
                if (!Ports::rvalid(top))
                    return false;
                const auto response = Response(Ports::rresp(top));
                if (response == Response::SlvErr || response == Response::DecErr)
                    worst = response;
                if (beat < beats)
                    wordTo(Ports::rdata(top), bytes + beat * WordBytes, lanesAt(beat * WordBytes, length));
                ++beat;
                last = Ports::rlast(top);
                return true;
            });
            if (!answered) {
                Ports::rready(top) = 0;
                fail("AXI4", "read burst", address, noAnswer("RVALID"));
            }
        }
        Ports::rready(top) = 0;
        check(worst, "AXI4", "read burst", address);
    }

    Sim& sim_;
};

} // namespace mvsim::bus

#endif
