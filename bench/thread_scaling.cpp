// P4: MvReadRegister on 1, 2, 4 and 8 threads, each on a loopback board of its
// own, with the transport answering at once or after 10 us per transfer.
// Perfect scaling is N times the one-thread rate; the shared call-frame lock
// and the handle table's lock are what the threads share.  The same transfers
// sent to the boards directly show what the machine itself allows.  Each
// reports what its waits really lasted (a sleep overshoots what it asks).
// P4_turns_*: one thread alone and N threads together in turns within one
// run, for ratios to N x one thread that compare the same moments;
// P4_read_register: the waits of one and of eight threads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "alternating_rates.h"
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

// The two transfers of a register read, straight to a board.
void transportReadRegister(mvbench::LoopbackDevice& board)
{
    using mvbench::LoopbackDevice;
    thread_local std::vector<uint8_t> request = [] {
        std::vector<uint8_t> packet(LoopbackDevice::PacketSize);
        packet[0] = 4;
        packet[3] = 0x40;
        return packet;
    }();
    thread_local std::vector<uint8_t> answer(LoopbackDevice::PacketSize);
    board.bulk(false, LoopbackDevice::OutEndpoint, request.data(), static_cast<int>(request.size()));
    board.bulk(true, LoopbackDevice::InEndpoint, answer.data(), static_cast<int>(answer.size()));
}

template <bool ThroughTheLibrary>
void inTurns(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(1));
    const auto& boards = mvbench::loopbackBoards();
    for (int i = 0; i < count; ++i)
        boards.at(static_cast<std::size_t>(i))->setLatency(static_cast<long>(state.range(0)));
    mvbench::AlternatingRates rates;
    for (auto _ : state)
        rates = mvbench::alternate(count, 4, std::chrono::duration<double>(0.05), [&boards](int board) {
            if (!ThroughTheLibrary) {
                transportReadRegister(*boards[static_cast<std::size_t>(board)]);
                return true;
            }
            uint32_t value = 0;
            return MvReadRegister(mvbench::loopbackHandles()[static_cast<std::size_t>(board)], 0x10, &value) == 0;
        });
    state.counters["one_thread_per_second"] = rates.one;
    state.counters["all_threads_per_second"] = rates.many;
    for (int i = 0; i < count; ++i)
        boards.at(static_cast<std::size_t>(i))->setLatency(0);
}

BENCHMARK(inTurns<true>)
    ->Name("P4_turns_read_register")
    ->ArgNames({"latency_ns", "threads"})
    ->ArgsProduct({{0, 10000}, {2, 4, 8}})
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(inTurns<false>)
    ->Name("P4_turns_transport")
    ->ArgNames({"latency_ns", "threads"})
    ->ArgsProduct({{0, 10000}, {8}})
    ->Iterations(1)
    ->UseRealTime();
// What the waits of one and of eight threads really lasted.
BENCHMARK(readRegisterPerThread)
    ->Name("P4_read_register")
    ->ArgName("latency_ns")
    ->Arg(10000)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

} // namespace
