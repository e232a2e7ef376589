// Counts heap allocations: linking allocation_counter.cpp into a program
// replaces malloc and its relatives (operator new ends in malloc too).  Counts
// are per thread, so a virtual board served by another thread is not in them;
// the live-byte figures are for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvbench {

// Allocations made by the calling thread so far.
uint64_t threadAllocations();

// Bytes allocated and not yet freed in the process, and the most there have
// been since the last resetPeak().
std::size_t liveBytes();
std::size_t peakBytes();
void resetPeak();

} // namespace mvbench
