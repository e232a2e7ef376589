// capture: read one address (a FIFO port, usually) without pause into a file.
#include <iostream>
#include <memory>
#include <sstream>

#include "block_ring.h"
#include "board_choice.h"
#include "block_transfer.h"
#include "capture.h"
#include "commands.h"
#include "companion.h"
#include "link_block.h"
#include "interruption.h"
#include "numbers.h"

namespace mvtool {

namespace {

constexpr double LongestCapture = 30 * 86400;

// Turns the capture options into one run of capture() on the selected board and reports the
// outcome. Parsing fills a shared CaptureArgs, and the subcommand's callback just stores a closure
// in tool.run; the board is opened and data moves when that closure is called. There takeArguments
// has to come first, since it refuses bad combinations and completes the settings that capture()
// reads. A break found by the counter check turns into an exception after the summary is out.
struct CaptureArgs {
    CaptureSettings settings;
    uint32_t block = 1 << 20;
    uint32_t ring = DefaultRingBytes;
    // Zero is no marker for "not given": takeArguments is told separately whether --bytes or
    // --seconds appeared.
    uint64_t bytes = 0;
    double seconds = 0;
    std::string output;
    std::string check;
    bool fixed = false;
};

// Checks what no option check can and fills the settings.
void takeArguments(CaptureArgs& args, bool bytesGiven, bool secondsGiven)
{
    // Without a byte count or a time the settings would hold no end for the run.
    if (!bytesGiven && !secondsGiven)
        throw UsageError("give the length: --bytes N or --seconds S");
    // Needs its own test, because 0 % 4 is 0 and would pass the word test below.
    if (args.block == 0)
        throw UsageError("--block: a block holds at least one byte");
    // The counter is compared in 32-bit words, so a block of 4098 bytes is refused (4098 % 4 is
    // 2). With --seconds, args.bytes is still 0 and passes.
    if (args.check == "counter" && (args.block % 4 != 0 || args.bytes % 4 != 0))
        throw UsageError("--check counter: --block and --bytes must be whole 32-bit words (multiples of 4)");
    auto& settings = args.settings;
    // Set before the range check, which takes the flags together with the length of one block, not
    // of the whole run.
    settings.flags = args.fixed ? FixedAddress : 0;
    settings.blockBytes = args.block;
    settings.ringBytes = args.ring;
    // Without --fixed every read covers the same window from ADDR on.
    checkAddressRange(settings.address, args.block, settings.flags);
    // The parser refuses both limits together and the first test refuses neither, so exactly one
    // of the two is set here.
    if (bytesGiven)
        settings.bytes = args.bytes;
    if (secondsGiven)
        settings.seconds = args.seconds;
    settings.checkCounter = args.check == "counter";
}

// Uses a stream of its own, so that the precision and fixed notation do not stick to the caller's
// stream. 0.0123456 gives "12.346 ms".
std::string milliseconds(double seconds)
{
    std::ostringstream text;
    text.precision(3);
    text << std::fixed << seconds * 1e3 << " ms";
    return text.str();
}

// Builds the whole text first, which leaves the choice of stream to the caller. The counter line
// appears when summary.counter is set.
std::string summaryText(const CaptureArgs& args, const CaptureSummary& summary, const std::string& outputName)
{
    std::ostringstream text;
    text << "captured " << summary.bytes << " bytes (" << byteCount(summary.bytes) << ") from "
         << hex32(args.settings.address) << (args.fixed ? " (fixed)" : "") << " into " << outputName << " in "
         << timeAndRate(summary.bytes, summary.seconds) << "\n"
         << "longest gap between two reads " << milliseconds(summary.longestGapSeconds) << "; "
         << summary.readerWaits << " of " << summary.reads << " reads waited for the writer\n";
    if (summary.counter) {
        text << "counter check: " << summary.counter->words() << " words, ";
        // first() is empty when the words rose without a break; otherwise it holds the earliest
        // one.
        if (const auto& fault = summary.counter->first())
            text << summary.counter->faults() << (summary.counter->faults() == 1 ? " break: " : " breaks, the first: ")
                 << describe(*fault) << "\n";
        else
            text << "none lost or repeated\n";
    }
    return text.str();
}

} // namespace

void addCaptureCommand(CLI::App& app, Tool& tool)
{
    auto args = std::make_shared<CaptureArgs>();
    auto* command = app.add_subcommand("capture", "Read ADDR without pause into a file: continuous acquisition");
    command->add_option("ADDR", args->settings.address, "the address read (a FIFO port with --fixed)")
        ->required()
        ->transform(hexOrDecimal(0xffffffff));
    command->add_flag("--fixed", args->fixed, "one fixed address (FIFO style, flags bit 0); without it every "
                                               "read covers the same window from ADDR on");
    auto* block = command->add_option("--block", args->block, "bytes per read (at most 0xffe000; default about "
                                                               "10 ms of the board's link: 4MiB at SuperSpeed, "
                                                               "512KiB at High-Speed, 1MiB when unknown)")
                      ->transform(byteLength(BlockLimit));
    command->add_option("--ring", args->ring, "bytes of preallocated blocks between reader and writer (default "
                                              "16MiB; at least 4 blocks, at most 1024)")
        ->transform(byteLength(0xffffffff));
    auto* bytes = command->add_option("--bytes", args->bytes, "stop after N bytes (the last read may be shorter)")
                      ->transform(byteLength(UINT64_MAX));
    auto* seconds = command->add_option("--seconds", args->seconds, "start no read after S seconds (e.g. 2.5; at most 30 days)")
                        ->check(duration(LongestCapture))
                        ->excludes(bytes);
    command->add_option("-o,--output", args->output, "FILE to create or truncate, or - for standard output")
        ->required();
    command->add_option("--check", args->check, "counter: verify a 32-bit little-endian counter rising by one "
                                                "per word; the first lost or repeated word fails the command")
        ->check(CLI::IsMember({"counter"}));
    command->footer(
        "One thread reads back to back into a ring of preallocated blocks (--ring) while\n"
        "another writes them out, so the file holds the board back only once the ring is full.  A rate line\n"
        "runs on standard error.  The summary (bytes, time, rate, the longest gap between two reads) goes to\n"
        "standard output, or to standard error with -o -; with -q there is none.  BYTES and N take KiB, MiB\n"
        "or GiB.\n\n"
        "Examples:\n  mvtool capture --fixed 0x80000000 --seconds 60 -o run.bin\n"
        "  mvtool capture --fixed 0x80000000 --bytes 1GiB --check counter -o /dev/null\n"
        "  mvtool -q capture --fixed 0x80000000 --block 4MiB --seconds 10 -o - | ./analyse");
    command->callback([&tool, args, bytes, seconds, block] {
        tool.run = [&tool, args, bytesGiven = bytes->count() > 0, secondsGiven = seconds->count() > 0,
                    blockGiven = block->count() > 0](std::ostream& out) {
            // Checked before the board is touched; again with the link's block.
            takeArguments(*args, bytesGiven, secondsGiven);
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            if (!blockGiven) {
                const auto place = placeOfSerial(listPlaces(tool.global.vendorId, tool.global.productId),
                                                 board->serial());
                args->block = captureBlockFor(place ? place->speed_mbps : 0);
                takeArguments(*args, bytesGiven, secondsGiven);
            }
            ByteSink output(args->output, tool.streamDescriptor);
            Progress progress("capture " + hex32(args->settings.address), args->settings.bytes.value_or(0),
                              !tool.global.quiet);
            const InterruptionWatch watch;
            const auto summary = capture(*board, args->settings, output, progress);
            progress.finish(interruptingSignal() ? "stopped" : "done");
            const auto& counter = summary.counter;
            const bool broken = counter && counter->first();
            if (!tool.global.quiet || broken)
                (output.isStandardOutput() || broken ? std::cerr : out) << summaryText(*args, summary, output.name());
            if (broken)
                throw std::runtime_error("counter check: " + describe(*counter->first()));
            if (const int signal = interruptingSignal())
                throw Interrupted(signal, "captured " + std::to_string(summary.bytes) + " bytes; " + output.name() +
                                              " holds " + std::to_string(output.written()) + " bytes");
        };
    });
}

} // namespace mvtool
