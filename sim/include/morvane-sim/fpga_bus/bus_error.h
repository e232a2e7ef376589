// A bus access that failed: the text names the bus, the access, the address
// and the cause (a response of the design, or a handshake that never came).
// The model entry (model_entry.h) turns it into the call's MVSIM_MODEL_ERROR.
#ifndef MORVANE_SIM_FPGA_BUS_BUS_ERROR_H
#define MORVANE_SIM_FPGA_BUS_BUS_ERROR_H

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace mvsim::bus {

class BusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// AXI responses (BRESP, RRESP).
enum class Response : uint8_t { Okay = 0, ExOkay = 1, SlvErr = 2, DecErr = 3 };

// "<bus> <access> at 0x<address>: <cause>" as a BusError.
[[noreturn]] inline void fail(const char* bus, const char* access, uint32_t address, const std::string& cause)
{
    char where[96];
    std::snprintf(where, sizeof where, "%s %s at 0x%08x: ", bus, access, address);
    throw BusError(where + cause);
}

// OKAY and EXOKAY pass; SLVERR and DECERR fail the access with their name.
inline void check(Response response, const char* bus, const char* access, uint32_t address)
{
    if (response == Response::SlvErr)
        fail(bus, access, address, "the design answered SLVERR (slave error)");
    if (response == Response::DecErr)
        fail(bus, access, address, "the design answered DECERR (no slave at that address)");
}

} // namespace mvsim::bus

#endif
