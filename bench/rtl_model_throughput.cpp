// Co-simulation speed: the library's block calls against a virtual board whose
// FPGA is the Verilated example design (examples/fpga-model), through the
// real libusb.  Every 32-bit word is one bus access clocked through the RTL,
// so words per second is the figure; MB/s (10^6 bytes) follows from it.
// Runs under morvane-sim --fpga-model (target run_rtl_model_throughput).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "morvane.h"

namespace {

int Handle = 0;
constexpr uint32_t Scratch = 0x04, PatternWindow = 0x10000;
constexpr int Fixed = 1;

void report(benchmark::State& state, int length)
{
    state.SetBytesProcessed(state.iterations() * length);
    state.counters["words/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * length / 4, benchmark::Counter::kIsRate);
}

// Incrementing reads through the 64 KiB pattern window.
void readPattern(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    std::vector<uint8_t> data(static_cast<std::size_t>(length));
    for (auto _ : state)
        if (MvReadBlock(Handle, PatternWindow, data.data(), length, 0) != 0)
            state.SkipWithError("MvReadBlock failed");
    report(state, length);
}

// A stream of words into one register (fixed address).
void writeRegisterStream(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    std::vector<uint8_t> data(static_cast<std::size_t>(length), 0x5a);
    for (auto _ : state)
        if (MvWriteBlock(Handle, Scratch, data.data(), length, Fixed) != 0)
            state.SkipWithError("MvWriteBlock failed");
    report(state, length);
}

void readRegister(benchmark::State& state)
{
    uint32_t value = 0;
    for (auto _ : state)
        if (MvReadRegister(Handle, Scratch, &value) != 0)
            state.SkipWithError("MvReadRegister failed");
    state.counters["words/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(readPattern)->Arg(8192)->Arg(65536)->UseRealTime();
BENCHMARK(writeRegisterStream)->Arg(8192)->Arg(1 << 20)->UseRealTime();
BENCHMARK(readRegister)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    int count = 0;
    if (MvInit() != 0 || MvEnumerate(0x04b4, 0x00f1, &count) != 0 || count < 1 || MvOpen(0, &Handle) != 0) {
        std::fprintf(stderr, "rtl_model_throughput: no board (run it under morvane-sim --fpga-model)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MvCleanup();
    return 0;
}
