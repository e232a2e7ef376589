// The virtual board's own speed: register round trips through the real
// libusb and morvane-sim (one server thread per board).
//  - VB_library / VB_raw: one board, MvReadRegister against raw libusb.
//  - VB_switches: the context switches of one MvReadRegister, this program's
//    and morvane-sim's together: voluntary (the hops), and nonvoluntary (the
//    machine's other work preempting them).
//  - VB_turns_*: one board alone and N boards together (a thread each), in
//    turns within one run, so that the ratio to N x one board compares the
//    same moments.  raw: raw libusb, a context per board, as separate
//    programs have: what the virtual board serves in parallel.  library:
//    MvReadRegister, the library's one libusb context for every board.
// Run it under `morvane-sim --boards 8`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "alternating_rates.h"
#include "context_switches.h"
#include "morvane.h"
#include "mv_call.h"
#include "raw_board.h"
#include "run_guarded.h"

namespace {

constexpr int Boards = 8;
constexpr uint16_t VendorId = 0x04b4;
constexpr uint16_t ProductId = 0x00f1;
constexpr std::size_t PacketSize = 8192;
// Four turns of each, a tenth of a second every turn.
constexpr int Rounds = 4;
constexpr std::chrono::duration<double> Phase{0.1};

// The boards opened through the library for one measure.
class LibraryBoards {
public:
    explicit LibraryBoards(int count) : handles_(static_cast<std::size_t>(count))
    {
        for (int i = 0; i < count; ++i)
            mvbench::requireOk(MvOpen(i, &handles_[static_cast<std::size_t>(i)]), "MvOpen");
    }
    ~LibraryBoards()
    {
        for (int handle : handles_)
            MvClose(handle);
    }
    LibraryBoards(const LibraryBoards&) = delete;
    LibraryBoards& operator=(const LibraryBoards&) = delete;

    bool readRegister(int board) const
    {
        uint32_t value = 0;
        return MvReadRegister(handles_[static_cast<std::size_t>(board)], 0x10, &value) == 0;
    }

private:
    std::vector<int> handles_;
};

// The two transfers of a register read, with raw libusb: its header packet,
// then the answer.
class RawReads {
public:
    explicit RawReads(int count)
    {
        for (int i = 0; i < count; ++i) {
            boards_.push_back(std::make_unique<mvbench::RawBoard>(i));
            buffers_.emplace_back(2 * PacketSize, 0);
        }
    }

    bool readRegister(int board)
    {
        auto& buffer = buffers_[static_cast<std::size_t>(board)];
        std::vector<uint8_t>& request = buffer;
        request.resize(PacketSize);
        request[0] = 4;
        request[3] = 0x40;
        const auto& raw = *boards_[static_cast<std::size_t>(board)];
        return raw.bulk(0x02, request) && raw.bulk(0x86, request);
    }

private:
    std::vector<std::unique_ptr<mvbench::RawBoard>> boards_;
    std::vector<std::vector<uint8_t>> buffers_;
};

void libraryReadRegister(benchmark::State& state)
{
    const LibraryBoards board(1);
    for (auto _ : state)
        if (!board.readRegister(0))
            state.SkipWithError("MvReadRegister failed");
    state.SetItemsProcessed(state.iterations());
}

void rawReadRegister(benchmark::State& state)
{
    RawReads board(1);
    for (auto _ : state)
        if (!board.readRegister(0))
            state.SkipWithError("raw libusb read failed");
    state.SetItemsProcessed(state.iterations());
}

void switchesPerReadRegister(benchmark::State& state)
{
    const LibraryBoards board(1);
    const mvbench::Switches before = mvbench::switchesHereAndInParent();
    for (auto _ : state)
        if (!board.readRegister(0))
            state.SkipWithError("MvReadRegister failed");
    const mvbench::Switches after = mvbench::switchesHereAndInParent();
    const auto calls = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["voluntary_per_call"] = static_cast<double>(after.voluntary - before.voluntary) / calls;
    state.counters["nonvoluntary_per_call"] = static_cast<double>(after.nonvoluntary - before.nonvoluntary) / calls;
}

template <class Boards>
void inTurns(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Boards boards(count);
    mvbench::AlternatingRates rates;
    for (auto _ : state)
        rates = mvbench::alternate(count, Rounds, Phase, [&boards](int board) { return boards.readRegister(board); });
    state.counters["one_board_per_second"] = rates.one;
    state.counters["all_boards_per_second"] = rates.many;
}

BENCHMARK(libraryReadRegister)->Name("VB_library")->UseRealTime();
BENCHMARK(rawReadRegister)->Name("VB_raw")->UseRealTime();
BENCHMARK(switchesPerReadRegister)->Name("VB_switches")->UseRealTime();
BENCHMARK(inTurns<LibraryBoards>)->Name("VB_turns_library")->Arg(2)->Arg(4)->Arg(Boards)->Iterations(1)->UseRealTime();
BENCHMARK(inTurns<RawReads>)->Name("VB_turns_raw")->Arg(2)->Arg(4)->Arg(Boards)->Iterations(1)->UseRealTime();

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
