// bench: what users run to check their link.
#include <memory>
#include <vector>

#include <morvane.h>

#include "block_transfer.h"
#include "board_choice.h"
#include "commands.h"
#include "numbers.h"
#include "progress.h"

namespace mvtool {

namespace {

struct BenchArgs {
    uint32_t address = 0;
    uint32_t size = 1 << 20;
    uint32_t seconds = 3;
};

struct Figure {
    uint64_t count = 0; // calls made
    double seconds = 0;
};

// Repeats step until the phase's time is up, with a progress line.
template <class Step>
Figure timed(const std::string& label, double seconds, uint64_t bytesPerStep, bool shown, Step&& step)
{
    // A step without bytes is a register round trip.
    Progress progress(label, 0, shown, bytesPerStep ? Progress::Unit::Bytes : Progress::Unit::RoundTrips);
    Figure figure;
    do {
        step();
        ++figure.count;
        progress.advance(bytesPerStep ? bytesPerStep : 1);
    } while (progress.seconds() < seconds);
    figure.seconds = progress.seconds();
    progress.finish();
    return figure;
}

std::string perSecond(double amount, double seconds, const char* unit)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", amount / seconds, unit);
    return text;
}

} // namespace

void addBenchCommand(CLI::App& app, Tool& tool)
{
    auto args = std::make_shared<BenchArgs>();
    auto* bench = app.add_subcommand("bench", "Measure write and read throughput and register round trips of one board (-d)");
    bench->add_option("--size", args->size, "bytes of each block transfer (default 1 MiB, at most 0xffffff)")
        ->transform(hexOrDecimal(0xffffff));
    bench->add_option("--seconds", args->seconds, "total time, split evenly over write, read and registers (default 3)")
        ->transform(hexOrDecimal(3600));
    bench->add_option("--addr", args->address, "first address of the blocks (default 0)")->transform(hexOrDecimal(0xffffffff));
    bench->footer("Example:\n  mvtool bench --size 0x400000 --seconds 6");
    bench->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            checkAddressRange(args->address, args->size, 0);
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            const double phase = std::max(args->seconds, 1u) / 3.0;
            const bool shown = !tool.global.quiet;
            std::vector<uint8_t> block(args->size);
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<uint8_t>(i * 131);

            const Figure writes = timed("bench write", phase, args->size, shown, [&] {
                writeBlocks(*board, args->address, block, 0, false);
            });
            const Figure reads = timed("bench read", phase, args->size, shown, [&] {
                readBlocks(*board, args->address, block, 0, false);
            });
            uint32_t value = 0;
            const Figure registers = timed("bench registers", phase, 0, shown, [&] {
                check(MvReadRegister(board->handle(), args->address, &value), "reading register " + hex32(args->address));
            });

            const double bytes = static_cast<double>(args->size);
            out << "write      " << perSecond(bytes * static_cast<double>(writes.count) / 1e6, writes.seconds, "MB/s")
                << "  (" << writes.count << " blocks of " << args->size << " bytes)\n"
                << "read       " << perSecond(bytes * static_cast<double>(reads.count) / 1e6, reads.seconds, "MB/s")
                << "  (" << reads.count << " blocks of " << args->size << " bytes)\n"
                << "registers  " << perSecond(static_cast<double>(registers.count), registers.seconds, "round trips/s")
                << "\n";
        };
    });
}

} // namespace mvtool
