/*
 * Turns a std::exception that escapes a benchmark into its text on standard error and status 1,
 * skipping benchmark::Shutdown.
 */
#include "run_guarded.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

namespace mvbench {

int runGuarded()
{
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace mvbench
