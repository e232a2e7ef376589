// AXI4-Stream from the host into a design and out of it.
//
// StreamSource drives the design's s_axis_* port with the data of the host's
// block writes: each data phase (begin_phase) is one packet, TLAST on its
// last word, TKEEP marking the bytes of a short last word, whatever pieces
// the phase reaches the model in.  A write with no phase announced is a
// packet of its own.
//
// StreamSink takes words from the design's m_axis_* port for the host's
// block reads: each word read is one handshake; a design that offers none
// on that edge reads as the empty word given, and pops nothing.
//
//   MVSIM_AXIS_IN_PORTS(In, s_axis_);   mvsim::bus::StreamSource<decltype(sim), In> in{sim};
//   MVSIM_AXIS_OUT_PORTS(Out, m_axis_); mvsim::bus::StreamSink<decltype(sim), Out> out{sim, 0x0BADF1F0};
#ifndef MORVANE_SIM_FPGA_BUS_AXI4_STREAM_H
#define MORVANE_SIM_FPGA_BUS_AXI4_STREAM_H

#include <cstddef>
#include <cstdint>

#include "bus_error.h"
#include "handshake.h"
#include "words.h"

namespace mvsim::bus {

template <class Sim, class Ports>
class StreamSource {
public:
    explicit StreamSource(Sim& sim) : sim_(sim) { idle(); }

    void idle()
    {
        Ports::tvalid(sim_.top()) = 0;
        remaining_ = 0;
    }

    // The host's data phase of length bytes begins: its last word ends the packet.
    void beginPhase(std::size_t length) { remaining_ = length; }

    void write(uint32_t address, const uint8_t* bytes, std::size_t length)
    {
        auto& top = sim_.top();
        if (remaining_ < length)
            remaining_ = length; // no phase told: this piece is the packet
        for (std::size_t offset = 0; offset < length; offset += WordBytes) {
            const std::size_t lanes = lanesAt(offset, length);
            remaining_ -= lanes;
            Ports::tdata(top) = wordFrom(bytes + offset, lanes);
            Ports::tkeep(top) = strobeOf(lanes);
            Ports::tlast(top) = remaining_ == 0;
            Ports::tvalid(top) = 1;
            const bool taken = clockUntil(sim_, [&] { return bool(Ports::tready(top)); });
            Ports::tvalid(top) = 0;
            if (!taken) {
                remaining_ = 0;
                fail("AXI4-Stream", "write", address, noAnswer("TREADY"));
            }
        }
    }

private:
    Sim& sim_;
    std::size_t remaining_ = 0; // bytes of the phase still to come
};

template <class Sim, class Ports>
class StreamSink {
public:
    StreamSink(Sim& sim, uint32_t emptyWord) : sim_(sim), empty_(emptyWord) { idle(); }

    void idle() { Ports::tready(sim_.top()) = 0; }

    // One word of the stream, or the empty word when the design offers none.
    uint32_t word()
    {
        auto& top = sim_.top();
        Ports::tready(top) = 1;
        top.eval();
        const bool valid = Ports::tvalid(top);
        const uint32_t data = Ports::tdata(top);
        sim_.cycle();
        Ports::tready(top) = 0;
        return valid ? data : empty_;
    }

    // A short last word still pops a whole word.
    void read(uint8_t* bytes, std::size_t length)
    {
        for (std::size_t offset = 0; offset < length; offset += WordBytes)
            wordTo(word(), bytes + offset, lanesAt(offset, length));
    }

private:
    Sim& sim_;
    uint32_t empty_;
};

} // namespace mvsim::bus

#endif
