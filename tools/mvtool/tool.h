// What every subcommand shares: the global options, the failures main maps to
// exit codes, and the slot for the action the chosen subcommand runs.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace mvtool {

// The ids the library's boards answer with, and the FX3 boot loader's.
inline constexpr uint16_t DefaultVendorId = 0x04b4;
inline constexpr uint16_t DefaultProductId = 0x00f1;
inline constexpr uint16_t DefaultBootLoaderProductId = 0x00f3;

struct GlobalOptions {
    uint16_t vendorId = DefaultVendorId;
    uint16_t productId = DefaultProductId;
    std::string device;     // -d as given, empty when absent
    uint32_t timeoutMs = 0; // applied only when timeoutGiven
    bool timeoutGiven = false;
    bool verbose = false;
    bool quiet = false;
};

// A call of the library failed: exit 1, the library's text on standard error.
struct LibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An argument is bad: exit 2, the message names it.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Tool {
    GlobalOptions global;
    // Set by the chosen subcommand.  It writes its results to out, which main
    // prints only when the action succeeds: a failed command prints nothing
    // on standard output.
    std::function<void(std::ostream& out)> run;
    // The result stream itself (the original standard output), for results
    // too long to hold, which are written as they come: a command that fails
    // on the way leaves what it wrote so far, as cat does.
    std::ostream* stream = nullptr;
    int streamDescriptor = -1;
};

} // namespace mvtool
