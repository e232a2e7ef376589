// P2 and the USB half of P5: MvReadBlock and MvWriteBlock through the whole
// stack (library, real libusb, the virtual board served by morvane-sim)
// against a raw libusb loop that moves the same bytes to the same board.  The
// two take turns on the board: each run opens it, measures and closes it.
// Both count the calling thread's allocations, so the library's own count is
// the difference.  Run it under `morvane-sim --boards 1`.
#include <benchmark/benchmark.h>
#include <libusb.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "heap_counters.h"
#include "morvane.h"
#include "mv_call.h"
#include "raw_board.h"
#include "run_guarded.h"

namespace {

constexpr uint16_t VendorId = 0x04b4;
constexpr uint16_t ProductId = 0x00f1;
constexpr std::size_t PacketSize = 8192;
constexpr unsigned char OutEndpoint = 0x02;
constexpr unsigned char InEndpoint = 0x86;

libusb_context* RawContext = nullptr;

// The board, opened by the library for one run.
class LibraryBoard {
public:
    LibraryBoard() { mvbench::requireOk(MvOpen(0, &handle), "MvOpen"); }
    ~LibraryBoard() { MvClose(handle); }
    LibraryBoard(const LibraryBoard&) = delete;
    LibraryBoard& operator=(const LibraryBoard&) = delete;

    int handle = 0;
};

// The header packet the library sends first: length, incrementing address, write bit.
std::vector<uint8_t> header(std::size_t length, bool write, std::size_t total)
{
    std::vector<uint8_t> packet(total, 0);
    const uint32_t control = static_cast<uint32_t>(length) | 0x40000000u | (write ? 0x80000000u : 0);
    for (int i = 0; i < 4; ++i)
        packet[static_cast<std::size_t>(i)] = static_cast<uint8_t>(control >> (8 * i));
    return packet;
}

using Transfer = int (*)(int, uint32_t, void*, int, int);

void runLibrary(benchmark::State& state, Transfer transfer, const char* name)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<uint8_t> data(length, 0x5A);
    const LibraryBoard board;
    // The first call may grow the board's buffer; steady calls are counted.
    if (transfer(board.handle, 0, data.data(), static_cast<int>(length), 0) != 0)
        state.SkipWithError(name);
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state)
        if (transfer(board.handle, 0, data.data(), static_cast<int>(length), 0) != 0)
            state.SkipWithError(name);
    mvbench::reportAllocations(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void libraryRead(benchmark::State& state)
{
    runLibrary(state, MvReadBlock, "MvReadBlock failed");
}

void libraryWrite(benchmark::State& state)
{
    runLibrary(state, MvWriteBlock, "MvWriteBlock failed");
}

void rawRead(benchmark::State& state)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<uint8_t> request = header(length, false, PacketSize), data(length);
    const mvbench::RawBoard board(0, RawContext);
    // Warmed up as the library is.
    if (!board.bulk(OutEndpoint, request) || !board.bulk(InEndpoint, data))
        state.SkipWithError("raw libusb read failed");
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state)
        if (!board.bulk(OutEndpoint, request) || !board.bulk(InEndpoint, data))
            state.SkipWithError("raw libusb read failed");
    mvbench::reportAllocations(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void rawWrite(benchmark::State& state)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<uint8_t> request = header(length, true, PacketSize + length);
    const mvbench::RawBoard board(0, RawContext);
    if (!board.bulk(OutEndpoint, request))
        state.SkipWithError("raw libusb write failed");
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state)
        if (!board.bulk(OutEndpoint, request))
            state.SkipWithError("raw libusb write failed");
    mvbench::reportAllocations(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void libraryReadRegister(benchmark::State& state)
{
    const LibraryBoard board;
    uint32_t value = 0;
    if (MvReadRegister(board.handle, 0x10, &value) != 0)
        state.SkipWithError("MvReadRegister failed");
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state)
        if (MvReadRegister(board.handle, 0x10, &value) != 0)
            state.SkipWithError("MvReadRegister failed");
    mvbench::reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}

void rawReadRegister(benchmark::State& state)
{
    std::vector<uint8_t> request = header(4, false, PacketSize), answer(PacketSize);
    const mvbench::RawBoard board(0, RawContext);
    if (!board.bulk(OutEndpoint, request) || !board.bulk(InEndpoint, answer))
        state.SkipWithError("raw libusb read failed");
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state)
        if (!board.bulk(OutEndpoint, request) || !board.bulk(InEndpoint, answer))
            state.SkipWithError("raw libusb read failed");
    mvbench::reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}

// Each measure next to its baseline, size by size, in the order library,
// raw, raw, library (turns 1 and 2): the mean of a measure's two turns and
// of its baseline's two sit at the same moment, so a drift of the machine's
// speed during the four runs favours neither.
const bool Registered = [] {
    using Run = void (*)(benchmark::State&);
    const std::tuple<std::string, Run, Run> operations[] = {{"read", libraryRead, rawRead},
                                                            {"write", libraryWrite, rawWrite}};
    for (const auto& [operation, library, raw] : operations)
        for (const int64_t length : {int64_t{64} << 10, int64_t{1} << 20, int64_t{8} << 20})
            for (const auto& [who, run, turn] : {std::tuple<std::string, Run, int64_t>{"library", library, 1},
                                                 {"libusb", raw, 1},
                                                 {"libusb", raw, 2},
                                                 {"library", library, 2}})
                benchmark::RegisterBenchmark(("P2_" + operation + "/" + who).c_str(), run)
                    ->ArgNames({"length", "turn"})
                    ->Args({length, turn})
                    ->UseRealTime();
    return true;
}();

BENCHMARK(libraryReadRegister)->Name("P5_stack_read_register/library")->UseRealTime();
BENCHMARK(rawReadRegister)->Name("P5_stack_read_register/libusb")->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    int count = 0;
    if (libusb_init(&RawContext) != 0 || MvInit() != 0 || MvEnumerate(VendorId, ProductId, &count) != 0 ||
        count < 1) {
        std::fprintf(stderr, "no virtual board (run under morvane-sim --boards 1)\n");
        return 1;
    }
    const int status = mvbench::runGuarded();
    MvCleanup();
    libusb_exit(RawContext);
    return status;
}
