// P3: MvReadRegister and MvWriteRegister over a loopback board against the
// transfers they make, sent to the same loopback device directly: the
// difference is what the library adds (call frame, locks, table, framing).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "heap_counters.h"
#include "loopback_boards.h"
#include "morvane.h"

namespace {

using mvbench::LoopbackDevice;

// header() stores this address in a single byte, so a value above 0xFF would be cut short there
// while the library calls still received all of it.
constexpr uint32_t Register = 0x10;

// A header packet as the library frames a one-register block.
std::vector<uint8_t> header(bool write)
{
    // A write carries its data in a second packet behind the header, whereas a read request is the
    // header alone. The zero fill also supplies the upper bytes of the length and of the address.
    std::vector<uint8_t> packet(LoopbackDevice::PacketSize * (write ? 2 : 1), 0);
    // Bytes 0 to 3 form a little-endian control word with the length in the low bits: 0x40000004
    // for a four-byte read, 0xC0000004 for a four-byte write.
    packet[0] = 4;
    packet[3] = write ? 0xC0 : 0x40;
    packet[4] = Register;
    return packet;
}

void libraryReadRegister(benchmark::State& state)
{
    const int handle = mvbench::loopbackHandles().front();
    uint32_t value = 0;
    // The first call may grow the board's buffer; steady calls are counted.
    if (MvReadRegister(handle, Register, &value) != 0)
        state.SkipWithError("MvReadRegister failed");
    // Taken after the warm-up call and right before the loop, so that the difference covers the
    // measured calls and not the buffer's first growth.
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state)
        if (MvReadRegister(handle, Register, &value) != 0)
            state.SkipWithError("MvReadRegister failed");
    mvbench::reportAllocations(state, before);
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
}

void transportReadRegister(benchmark::State& state)
{
    LoopbackDevice& device = *mvbench::loopbackBoards().front();
    // Both buffers are allocated before the count is taken, so they don't appear in the
    // transport's figure. The answer is a whole packet, although a register fills only four bytes
    // of it.
    std::vector<uint8_t> request = header(false), answer(LoopbackDevice::PacketSize);
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state) {
        device.bulk(false, LoopbackDevice::OutEndpoint, request.data(), static_cast<int>(request.size()));
        device.bulk(true, LoopbackDevice::InEndpoint, answer.data(), static_cast<int>(answer.size()));
    }
    mvbench::reportAllocations(state, before);
    benchmark::DoNotOptimize(answer.data());
    state.SetItemsProcessed(state.iterations());
}

void libraryWriteRegister(benchmark::State& state)
{
    const int handle = mvbench::loopbackHandles().front();
    if (MvWriteRegister(handle, Register, 1) != 0)
        state.SkipWithError("MvWriteRegister failed");
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state)
        if (MvWriteRegister(handle, Register, 1) != 0)
            state.SkipWithError("MvWriteRegister failed");
    mvbench::reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}

void transportWriteRegister(benchmark::State& state)
{
    LoopbackDevice& device = *mvbench::loopbackBoards().front();
    std::vector<uint8_t> request = header(true);
    // The low byte of the value 1 that libraryWriteRegister sends; the zeroed bytes after it
    // complete the word.
    request[LoopbackDevice::PacketSize] = 1;
    const uint64_t before = mvbench::threadAllocations();
    // Header and data leave in one transfer and no answer is fetched, so a write costs one
    // transfer where a read costs two.
    for (auto _ : state)
        device.bulk(false, LoopbackDevice::OutEndpoint, request.data(), static_cast<int>(request.size()));
    mvbench::reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}

// Real time makes the rates follow the wall clock, so time a call spends blocked counts as well as
// its CPU time.
BENCHMARK(libraryReadRegister)->Name("P3_read_register/library")->UseRealTime();
BENCHMARK(transportReadRegister)->Name("P3_read_register/transport")->UseRealTime();
BENCHMARK(libraryWriteRegister)->Name("P3_write_register/library")->UseRealTime();
BENCHMARK(transportWriteRegister)->Name("P3_write_register/transport")->UseRealTime();

} // namespace
