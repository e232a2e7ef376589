// P1: MvReadBlock and MvWriteBlock over a loopback board against memcpy of
// the same bytes.  An aligned read should cost one copy (the transport's, into
// the caller's memory), a write two (the staging copy, then the transport's).
// Arguments: block length, blocks per iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "heap_counters.h"
#include "loopback_boards.h"
#include "morvane.h"

namespace {

using Transfer = int (*)(int, uint32_t, void*, int, int);

void runLibrary(benchmark::State& state, Transfer transfer, const char* name)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto blocks = static_cast<std::size_t>(state.range(1));
    std::vector<uint8_t> data(length * blocks, 0x5A);
    const int handle = mvbench::loopbackHandles().front();
    // The first call may grow the board's buffer; steady calls are counted.
    if (transfer(handle, 0, data.data(), static_cast<int>(length), 0) != 0)
        state.SkipWithError(name);
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state)
        for (std::size_t block = 0; block < blocks; ++block)
            if (transfer(handle, static_cast<uint32_t>(block * length), data.data() + block * length,
                         static_cast<int>(length), 0) != 0)
                state.SkipWithError(name);
    mvbench::reportAllocations(state, before, static_cast<int64_t>(blocks));
    benchmark::DoNotOptimize(data.data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length * blocks));
}

void libraryRead(benchmark::State& state)
{
    runLibrary(state, MvReadBlock, "MvReadBlock failed");
}

void libraryWrite(benchmark::State& state)
{
    runLibrary(state, MvWriteBlock, "MvWriteBlock failed");
}

// The same blocks between two buffers of the same size; reads and writes share it.
void copyBaseline(benchmark::State& state)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto blocks = static_cast<std::size_t>(state.range(1));
    std::vector<uint8_t> source(length * blocks, 0x5A), target(length * blocks);
    const uint64_t before = mvbench::threadAllocations();
    for (auto _ : state) {
        for (std::size_t block = 0; block < blocks; ++block)
            std::memcpy(target.data() + block * length, source.data() + block * length, length);
        benchmark::ClobberMemory();
    }
    mvbench::reportAllocations(state, before, static_cast<int64_t>(blocks));
    benchmark::DoNotOptimize(target.data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length * blocks));
}

// Each measure next to its baseline, size by size, so the two run moments apart.
const bool Registered = [] {
    using Run = void (*)(benchmark::State&);
    const std::pair<int64_t, int64_t> sizes[] = {{4, 1}, {8192, 1}, {8193, 1}, {1 << 20, 1}, {(16 << 20) - 1, 1},
                                                 {8 << 20, 2}};
    const std::pair<std::string, Run> operations[] = {{"read", libraryRead}, {"write", libraryWrite}};
    for (const auto& [operation, library] : operations)
        for (const auto& [length, blocks] : sizes)
            for (const auto& [who, run] : {std::pair<std::string, Run>{"library", library}, {"memcpy", copyBaseline}})
                benchmark::RegisterBenchmark(("P1_" + operation + "/" + who).c_str(), run)
                    ->ArgNames({"length", "blocks"})
                    ->Args({length, blocks})
                    ->UseRealTime();
    return true;
}();

} // namespace
