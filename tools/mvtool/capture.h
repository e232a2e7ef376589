// Continuous capture: one thread reads blocks back to back into a ring of
// preallocated blocks while another writes them out (and checks them), so a
// slow file holds the board back only once the whole ring is full.
#pragma once

#include <cstdint>
#include <optional>

#include "byte_files.h"
#include "counter_check.h"
#include "library.h"
#include "progress.h"

namespace mvtool {

struct CaptureSettings {
    uint32_t address = 0;
    int flags = 0;               // FixedAddress or 0
    std::size_t blockBytes = 0;  // per MvReadBlock call
    std::size_t ringBytes = 0;   // of preallocated blocks (see ringBlocks)
    std::optional<uint64_t> bytes;   // stop after this many bytes,
    std::optional<double> seconds;   // or start no read after this time
    bool checkCounter = false;
};

struct CaptureSummary {
    uint64_t bytes = 0;
    uint64_t reads = 0;
    double seconds = 0;            // first read to last byte written
    double longestGapSeconds = 0;  // from the end of one read to the start of the next
    uint64_t readerWaits = 0;      // reads that waited for the writer
    std::optional<CounterCheck> counter;
};

// Raises LibraryError for a failed read or write, saying how many bytes were
// written before it; those bytes are in the output.  progress counts the
// bytes written.  A signal under an InterruptionWatch ends the capture as
// its length would: every block read is written.
CaptureSummary capture(const Board& board, const CaptureSettings& settings, ByteSink& output, Progress& progress);

} // namespace mvtool
