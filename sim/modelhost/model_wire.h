// What a board and its model host say to each other over their socket: a
// fixed header, then the payload it announces.  The data of writes and reads
// goes through their shared region instead (model_region.h), from its start:
// the socket carries only its length.  Both ends are built from one tree, so
// the layout is the host's own (no byte-order conversion).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvsim::wire {

enum class Op : uint32_t {
    Create = 1, // payload: library path, NUL, arguments; answer text: the model's name or the error
    Write,      // length: the bytes, in the region
    Read,       // length: bytes wanted; answer: the bytes, in the region
    Configure,  // payload: the design bytes
    Reset,
    Wave,       // payload: the file name
    Quit,       // no answer
    Phase,      // a data phase begins: address, length (the phase's; no payload), incrementing, writing
    Coverage,   // payload: the file name the model's coverage goes to before destroy()
};

struct Request {
    Op op;
    uint32_t address;
    uint64_t length;   // payload bytes, a write's bytes in the region, or bytes wanted by a read
    uint64_t timeNs;   // the board's simulated time of the call, ns since 1970
    uint64_t phase;    // data phase the access belongs to (writes after a refused one are dropped)
    uint32_t incrementing;
    uint32_t writing; // Phase: a write's data phase
    uint32_t wallClock; // Create: timeNs is the wall clock's, so a design ahead of it is waited for
};

// Configure's answer when the model has no rule of its own: the board's rule applies.
inline constexpr int32_t NoDoneRule = 2;

struct Answer {
    int32_t result;    // the model's return value (after the host's checks)
    uint32_t textLength;
    uint64_t length;   // a read's bytes in the region; textLength bytes of text follow the header
};

// Whole-buffer socket I/O, restarted on EINTR.  False on EOF or error.
bool sendAll(int fd, const void* data, std::size_t length);
bool receiveAll(int fd, void* data, std::size_t length);

} // namespace mvsim::wire
