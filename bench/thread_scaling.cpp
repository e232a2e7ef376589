// P4: MvReadRegister on 1, 2, 4 and 8 threads, each on a loopback board of its
// own, with the transport answering at once or after 10 us per transfer.
// Perfect scaling is N times the one-thread rate; the shared call-frame lock
// and the handle table's lock are what the threads share.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "loopback_boards.h"
#include "morvane.h"

namespace {

void readRegisterPerThread(benchmark::State& state)
{
    const auto thread = static_cast<std::size_t>(state.thread_index());
    mvbench::LoopbackDevice& board = *mvbench::loopbackBoards().at(thread);
    board.setLatency(static_cast<long>(state.range(0)));
    const int handle = mvbench::loopbackHandles().at(thread);
    uint32_t value = 0;
    for (auto _ : state)
        if (MvReadRegister(handle, 0x10, &value) != 0)
            state.SkipWithError("MvReadRegister failed");
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
    // The other benchmarks share these boards and expect no latency.
    board.setLatency(0);
}

BENCHMARK(readRegisterPerThread)
    ->Name("P4_read_register")
    ->ArgName("latency_ns")
    ->Arg(0)
    ->Arg(10000)
    ->ThreadRange(1, 8)
    ->UseRealTime();

} // namespace
