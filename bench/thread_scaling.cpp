// P4: MvReadRegister on 1, 2, 4 and 8 threads, each on a loopback board of its
// own, with the transport answering at once or after 10 us per transfer.
// Perfect scaling is N times the one-thread rate; the shared call-frame lock
// and the handle table's lock are what the threads share.  The same transfers
// sent to the boards directly show what the machine itself allows.  Each
// reports what its waits really lasted (a sleep overshoots what it asks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "loopback_boards.h"
#include "morvane.h"

namespace {

// What a nominal wait really lasted on this thread's board, averaged over the threads.
void reportWait(benchmark::State& state, mvbench::LoopbackDevice& board)
{
    state.counters["wait_ns_per_transfer"] = benchmark::Counter(board.takeMeanWait(), benchmark::Counter::kAvgThreads);
}

void readRegisterPerThread(benchmark::State& state)
{
    const auto thread = static_cast<std::size_t>(state.thread_index());
    mvbench::LoopbackDevice& board = *mvbench::loopbackBoards().at(thread);
    board.setLatency(static_cast<long>(state.range(0)));
    const int handle = mvbench::loopbackHandles().at(thread);
    uint32_t value = 0;
    board.takeMeanWait();
    for (auto _ : state)
        if (MvReadRegister(handle, 0x10, &value) != 0)
            state.SkipWithError("MvReadRegister failed");
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
    reportWait(state, board);
    // The other benchmarks share these boards and expect no latency.
    board.setLatency(0);
}

// The two transfers of a register read, straight to the thread's board.
void transportPerThread(benchmark::State& state)
{
    using mvbench::LoopbackDevice;
    LoopbackDevice& board = *mvbench::loopbackBoards().at(static_cast<std::size_t>(state.thread_index()));
    board.setLatency(static_cast<long>(state.range(0)));
    std::vector<uint8_t> request(LoopbackDevice::PacketSize), answer(LoopbackDevice::PacketSize);
    request[0] = 4;
    request[3] = 0x40;
    board.takeMeanWait();
    for (auto _ : state) {
        board.bulk(false, LoopbackDevice::OutEndpoint, request.data(), static_cast<int>(request.size()));
        board.bulk(true, LoopbackDevice::InEndpoint, answer.data(), static_cast<int>(answer.size()));
    }
    state.SetItemsProcessed(state.iterations());
    reportWait(state, board);
    board.setLatency(0);
}

BENCHMARK(readRegisterPerThread)
    ->Name("P4_read_register")
    ->ArgName("latency_ns")
    ->Arg(0)
    ->Arg(10000)
    ->ThreadRange(1, 8)
    ->UseRealTime();
BENCHMARK(transportPerThread)
    ->Name("P4_transport")
    ->ArgName("latency_ns")
    ->Arg(0)
    ->Arg(10000)
    ->ThreadRange(1, 8)
    ->UseRealTime();

} // namespace
