// The virtual board's own speed: register round trips on 1, 2, 4 and 8
// boards, one thread each, through the real libusb and morvane-sim (one
// server thread per board).  Perfect scaling is N times the one-board rate.
//  - VB_raw: raw libusb, a context per thread, as separate programs have:
//    what the virtual board serves in parallel.
//  - VB_library: MvReadRegister, the library's one libusb context for every
//    board, whose events one thread at a time handles (libusb's rule).
// Run it under `morvane-sim --boards 8`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "morvane.h"
#include "mv_call.h"
#include "raw_board.h"
#include "run_guarded.h"

namespace {

constexpr int Boards = 8;
constexpr uint16_t VendorId = 0x04b4;
constexpr uint16_t ProductId = 0x00f1;
constexpr std::size_t PacketSize = 8192;

void libraryReadRegister(benchmark::State& state)
{
    int handle = 0;
    mvbench::requireOk(MvOpen(state.thread_index(), &handle), "MvOpen");
    uint32_t value = 0;
    for (auto _ : state)
        if (MvReadRegister(handle, 0x10, &value) != 0)
            state.SkipWithError("MvReadRegister failed");
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
    MvClose(handle);
}

// The two transfers of a register read: its header packet, then the answer.
void rawReadRegister(benchmark::State& state)
{
    const mvbench::RawBoard board(state.thread_index());
    std::vector<uint8_t> request(PacketSize, 0), answer(PacketSize);
    request[0] = 4;
    request[3] = 0x40;
    for (auto _ : state)
        if (!board.bulk(0x02, request) || !board.bulk(0x86, answer))
            state.SkipWithError("raw libusb read failed");
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(libraryReadRegister)->Name("VB_library")->ThreadRange(1, Boards)->UseRealTime();
BENCHMARK(rawReadRegister)->Name("VB_raw")->ThreadRange(1, Boards)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    int count = 0;
    if (MvInit() != 0 || MvEnumerate(VendorId, ProductId, &count) != 0 || count < Boards) {
        std::fprintf(stderr, "%d virtual boards, %d needed (run under morvane-sim --boards %d)\n", count, Boards,
                     Boards);
        return 1;
    }
    const int status = mvbench::runGuarded();
    MvCleanup();
    return status;
}
