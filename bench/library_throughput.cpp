// Throughput of the library's block and register calls against a virtual
// board, to compare with the board's raw libusb figures: the library should
// add little on top of the link.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "morvane.h"
#include "process_setup.h"
#include "testbed.h"

namespace {

// Opened by main before the benchmarks run, so the four functions below share one board and time
// no opening.
int Handle = 0;

// The largest whole-packet block: it lands straight in the caller's memory.
constexpr int LargeBlock = 0xFFE000;

void readBlock(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    std::vector<uint8_t> data(static_cast<std::size_t>(length));
    for (auto _ : state)
        if (MvReadBlock(Handle, 0, data.data(), length, 0) != 0)
            state.SkipWithError("MvReadBlock failed");
    // The iteration count is 64-bit, so the product is too, although length is an int.
    state.SetBytesProcessed(state.iterations() * length);
}

void writeBlock(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    std::vector<uint8_t> data(static_cast<std::size_t>(length), 0x5A);
    for (auto _ : state)
        if (MvWriteBlock(Handle, 0, data.data(), length, 0) != 0)
            state.SkipWithError("MvWriteBlock failed");
    state.SetBytesProcessed(state.iterations() * length);
}

void readRegister(benchmark::State& state)
{
    uint32_t value = 0;
    for (auto _ : state)
        if (MvReadRegister(Handle, 0x10, &value) != 0)
            state.SkipWithError("MvReadRegister failed");
    state.SetItemsProcessed(state.iterations());
}

void writeRegister(benchmark::State& state)
{
    for (auto _ : state)
        if (MvWriteRegister(Handle, 0x10, 1) != 0)
            state.SkipWithError("MvWriteRegister failed");
    state.SetItemsProcessed(state.iterations());
}

// 0xFFE000 is 2047 packets of 8192 bytes and 1 << 20 is 128; 10000 is one packet and 1808 bytes,
// so it measures a length that is not whole packets. Real time counts because a thread blocked on
// a transfer uses little CPU time.
BENCHMARK(readBlock)->Arg(LargeBlock)->Arg(1 << 20)->Arg(10000)->UseRealTime();
BENCHMARK(writeBlock)->Arg(LargeBlock)->Arg(1 << 20)->Arg(10000)->UseRealTime();
BENCHMARK(readRegister)->UseRealTime();
BENCHMARK(writeRegister)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Called before benchmark::Initialize, which takes the flags it knows out of argv, so the
    // arguments are still complete here.
    mvsim::reexecWithPreload(argv);
    mvsim::applyThroughputTuning();
    mvsim::Testbed testbed;
    testbed.addBoard();
    int count = 0;
    if (MvInit() != 0 || MvEnumerate(0x04b4, 0x00f1, &count) != 0 || count != 1 || MvOpen(0, &Handle) != 0) {
        std::fprintf(stderr, "no virtual board to measure\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs before main returns and destroys testbed, so the library finishes while the testbed
    // still exists.
    MvCleanup();
    return 0;
}
