#include "capture.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

#include <morvane.h>

#include "block_ring.h"
#include "interruption.h"
#include "numbers.h"

namespace mvtool {

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct ReaderFigures {
    uint64_t reads = 0;
    double longestGapSeconds = 0;
};

// Reads until the settings' length or time is reached, the writer stops or
// a signal came (under an InterruptionWatch).
void readInto(BlockRing& ring, const Board& board, const CaptureSettings& settings, Clock::time_point start,
              ReaderFigures& figures)
{
    uint64_t done = 0;
    std::optional<Clock::time_point> lastEnd;
    for (;;) {
        if (settings.bytes && done >= *settings.bytes)
            return;
        if (settings.seconds && secondsBetween(start, Clock::now()) >= *settings.seconds)
            return;
        if (interruptingSignal())
            return;
        const auto block = ring.fillable();
        if (!block)
            return;
        const std::size_t length =
            settings.bytes ? static_cast<std::size_t>(std::min<uint64_t>(block->size(), *settings.bytes - done)) : block->size();
        const auto begin = Clock::now();
        if (lastEnd)
            figures.longestGapSeconds = std::max(figures.longestGapSeconds, secondsBetween(*lastEnd, begin));
        // The failure's text is made only on a failure: no allocation per read.
        if (const int result = MvReadBlock(board.handle(), settings.address, block->data(), static_cast<int>(length),
                                           settings.flags))
            check(result, "reading " + std::to_string(length) + " bytes at " + hex32(settings.address));
        lastEnd = Clock::now();
        ring.filled(length);
        done += length;
        ++figures.reads;
    }
}

uint64_t writeFrom(BlockRing& ring, ByteSink& output, std::optional<CounterCheck>& counter, Progress& progress)
{
    uint64_t written = 0;
    while (const auto block = ring.writable()) {
        output.write(*block);
        if (counter)
            counter->feed(*block);
        written += block->size();
        progress.advance(block->size());
        // Must come after both uses of the block: from here on the reader may be given the same
        // memory and overwrite it.
        ring.written();
    }
    return written;
}

// Runs body, keeping its failure for later; always runs last.
template <class Body, class Last>
void guarded(std::exception_ptr& failure, Body&& body, Last&& last)
{
    // An exception leaving a thread's function would end the whole program, so it is stored for
    // capture() to raise after the join.
    try {
        body();
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike, since the other thread may be waiting on the ring for
    // this one.
    last();
}

std::string afterBytes(const std::exception_ptr& failure, uint64_t written)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return std::string(error.what()) + " (after " + std::to_string(written) + " bytes were written)";
    }
}

} // namespace

CaptureSummary capture(const Board& board, const CaptureSettings& settings, ByteSink& output, Progress& progress)
{
    BlockRing ring(ringBlocks(settings.ringBytes, settings.blockBytes), settings.blockBytes);
    CaptureSummary summary;
    if (settings.checkCounter)
        summary.counter.emplace();
    ReaderFigures figures;
    std::exception_ptr readFailure, writeFailure;
    const auto start = Clock::now();
    {
        // The jthreads join when this scope closes. Until then figures belongs to the reader and
        // the summary to the writer, which is why neither needs a lock.
        const std::jthread reader([&] {
            guarded(readFailure, [&] { readInto(ring, board, settings, start, figures); }, [&] { ring.finish(); });
        });
        const std::jthread writer([&] {
            guarded(writeFailure, [&] { summary.bytes = writeFrom(ring, output, summary.counter, progress); },
                    [&] { ring.abandon(); });
        });
    }
    summary.seconds = secondsBetween(start, Clock::now());
    summary.reads = figures.reads;
    summary.longestGapSeconds = figures.longestGapSeconds;
    summary.readerWaits = ring.readerWaits();
    // A read failure is reported ahead of a write failure. The count comes from progress because
    // summary.bytes is assigned only when writeFrom returns normally.
    for (const auto& failure : {readFailure, writeFailure})
        if (failure)
            throw LibraryError(afterBytes(failure, progress.done()));
    return summary;
}

} // namespace mvtool
