// The in-process benchmarks (P1, P3, P4, P5): the library's Mv functions over
// eight loopback boards, against memcpy and the bare transport.  Google
// Benchmark options apply; scripts/bench runs this with its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

#include "loopback_boards.h"
#include "morvane.h"

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    try {
        // One board per thread of the widest P4 run; 16 MiB for the largest P1 blocks.
        mvbench::openLoopbackBoards(8, 16u << 20);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MvCleanup();
    return 0;
}
