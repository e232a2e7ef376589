// Heap figures on a benchmark's counters (see allocation_counter.h).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "allocation_counter.h"

namespace mvbench {

// Allocations of the calling thread per call since before was taken, as the
// counter "allocations_per_call".
inline void reportAllocations(benchmark::State& state, uint64_t before, int64_t callsPerIteration = 1)
{
    const auto calls = static_cast<double>(state.iterations() * callsPerIteration);
    state.counters["allocations_per_call"] = static_cast<double>(threadAllocations() - before) / calls;
}

} // namespace mvbench
