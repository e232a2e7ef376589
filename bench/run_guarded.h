// The benchmarks that run under morvane-sim stop at the first failure.
#pragma once

namespace mvbench {

// Runs the benchmarks the command line selects and shuts Google Benchmark
// down; returns main's status: 0, or 1 with the text of the failure that one
// of them threw on standard error.
int runGuarded();

} // namespace mvbench
