// bench: what users run to check their link.
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <morvane.h>

#include "block_transfer.h"
#include "board_choice.h"
#include "commands.h"
#include "json_output.h"
#include "numbers.h"
#include "progress.h"

namespace mvtool {

namespace {

struct BenchArgs {
    std::optional<uint32_t> address;
    uint32_t size = 1 << 20;
    double seconds = 3;
    bool readOnly = false;
    bool json = false;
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
    // The step runs before the time is looked at, so count is at least 1 even if a single step
    // outlasts the phase. The seconds kept are the measured ones, which may exceed those asked
    // for, and the rates divide by them.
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

double megabytesPerSecond(const Figure& figure, uint32_t size)
{
    // MB means 10^6 bytes here: 1000 blocks of 1048576 bytes in 3 seconds give 349.5. The
    // conversion to double comes before the product, which would otherwise be an integer one.
    return static_cast<double>(size) * static_cast<double>(figure.count) / 1e6 / figure.seconds;
}

Json blockJson(const Figure& figure, uint32_t size)
{
    return {{"mb_per_s", megabytesPerSecond(figure, size)}, {"blocks", figure.count}, {"block_size", size},
            {"seconds", figure.seconds}};
}

std::string blockLine(const char* name, const Figure& figure, uint32_t size)
{
    char text[128];
    // The name is padded to 10 columns and followed by a space, which lines the figures up with
    // the literal "registers  " that runBench prints.
    std::snprintf(text, sizeof text, "%-10s %.1f MB/s  (%llu blocks of %u bytes)\n", name,
                  megabytesPerSecond(figure, size), static_cast<unsigned long long>(figure.count), size);
    return text;
}

void runBench(const Tool& tool, const BenchArgs& args, std::ostream& out)
{
    if (!args.address && !args.readOnly)
        throw UsageError("the write test overwrites --size bytes at --address ADDR: give --address, or --read-only");
    const uint32_t address = args.address.value_or(0);
    checkAddressRange(address, args.size, 0);
    Library library(tool.global);
    const auto board = openSelectedBoard(library);
    const double phase = args.seconds / (args.readOnly ? 2.0 : 3.0);
    const bool shown = !tool.global.quiet;
    std::vector<uint8_t> block(args.size);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 131);

    std::optional<Figure> writes;
    if (!args.readOnly)
        writes = timed("bench write", phase, args.size, shown, [&] { writeBlocks(*board, address, block, 0, false); });
    const Figure reads = timed("bench read", phase, args.size, shown, [&] { readBlocks(*board, address, block, 0, false); });
    uint32_t value = 0;
    const Figure registers = timed("bench registers", phase, 0, shown, [&] {
        check(MvReadRegister(board->handle(), address, &value), "reading register " + hex32(address));
    });

    const double roundTrips = static_cast<double>(registers.count) / registers.seconds;
    if (args.json) {
        writeJson(out, {{"address", address},
                        {"write", writes ? blockJson(*writes, args.size) : Json()},
                        {"read", blockJson(reads, args.size)},
                        {"registers", {{"round_trips_per_s", roundTrips}, {"count", registers.count},
                                       {"seconds", registers.seconds}}}});
        return;
    }
    if (writes)
        out << blockLine("write", *writes, args.size);
    out << blockLine("read", reads, args.size) << "registers  "
        << perSecond(static_cast<double>(registers.count), registers.seconds, "round trips/s") << "\n";
}

} // namespace

void addBenchCommand(CLI::App& app, Tool& tool)
{
    auto args = std::make_shared<BenchArgs>();
    auto* bench = app.add_subcommand("bench", "Measure write and read throughput and register round trips of one board (-d)");
    bench->add_option("--address", args->address,
                      "first address of the blocks; the write test OVERWRITES --size bytes there "
                      "(required unless --read-only; default 0 with it)")
        ->transform(hexOrDecimal(0xffffffff));
    bench->add_flag("--read-only", args->readOnly, "measure reads and register round trips only; nothing is written");
    bench->add_option("--size", args->size, "bytes of each block transfer (default 1MiB, at most 0xffffff)")
        ->transform(byteLength(0xffffff));
    bench->add_option("--seconds", args->seconds, "total time, split evenly over the tests (default 3, at most 3600)")
        ->check(duration(3600));
    bench->add_flag("--json", args->json, "one JSON object: rates, counts and seconds of each test");
    bench->footer("The register test reads the register at --address.\n\n"
                  "Examples:\n  mvtool bench --address 0x100000 --size 0x400000 --seconds 6\n"
                  "  mvtool bench --read-only --json");
    bench->callback([&tool, args] { tool.run = [&tool, args](std::ostream& out) { runBench(tool, *args, out); }; });
}

} // namespace mvtool
