// read-reg, write-reg, read, write: the FPGA's address space.
#include <iostream>
#include <memory>
#include <vector>

#include <morvane.h>

#include "block_transfer.h"
#include "board_choice.h"
#include "commands.h"
#include "hex_dump.h"
#include "interruption.h"
#include "json_output.h"
#include "numbers.h"
#include "progress.h"

namespace mvtool {

namespace {

// Moves data between the FPGA's address space and the command line, as single registers, hex text,
// files or standard streams. The commands share one MemoryArgs, filled by the parser and read
// later when tool.run is called. For read and write, arguments are checked as far as possible
// before the library and a board are opened. Bulk data then passes in pieces through callbacks or
// a source, and the confirmation comes last.
constexpr uint64_t Max32 = 0xffffffff;

struct MemoryArgs {
    uint32_t address = 0;
    uint32_t value = 0;
    // 64 bits wide, because the largest length allowed, 4 GiB or 4294967296, is one more than 32
    // bits can hold.
    uint64_t length = 0;
    // Being empty selects the other form: a hex dump in read, the bytes of --hex in write.
    std::string file;
    std::string hex;
    bool fixed = false;
    bool json = false;
};

// The option refers to args.fixed, so args must live until parsing is done.
void addFixedFlag(CLI::App* command, MemoryArgs& args)
{
    command->add_flag("--fixed", args.fixed, "one fixed address (FIFO style, flags bit 0) instead of incrementing ones");
}

// What a file of read's holds, for a read that stopped part-way.
std::string heldBy(const ByteSink& sink)
{
    return sink.name() + " holds the " + std::to_string(sink.written()) + " bytes read before";
}

std::string readSoFar(const Transfer& done, uint64_t length)
{
    return std::to_string(done.bytes) + " of " + std::to_string(length) + " bytes read";
}

// The hex dump and "-o -" stream to standard output as the bytes arrive;
// -o FILE confirms on standard output, -o - on standard error.
void readCommand(const Tool& tool, const MemoryArgs& args, std::ostream& out)
{
    const int flags = args.fixed ? FixedAddress : 0;
    checkAddressRange(args.address, args.length, flags);
    Library library(tool.global);
    const auto board = openSelectedBoard(library);
    const bool shown = !tool.global.quiet;
    const InterruptionWatch watch;
    if (args.file.empty()) {
        HexDumper dumper(*tool.stream, args.address);
        const Transfer done = readStream(*board, args.address, args.length, flags, shown,
                                         [&dumper](uint32_t, std::span<const uint8_t> piece) { dumper.add(piece); });
        dumper.finish();
        if (done.signal)
            throw Interrupted(done.signal, readSoFar(done, args.length) + " and shown");
        return;
    }
    tool.stream->flush();
    ByteSink sink(args.file, tool.streamDescriptor);
    Transfer done;
    try {
        done = readStream(*board, args.address, args.length, flags, shown,
                          [&sink](uint32_t, std::span<const uint8_t> piece) { sink.write(piece); });
    } catch (const LibraryError& failure) {
        throw LibraryError(std::string(failure.what()) + "; " + heldBy(sink));
    }
    if (done.signal)
        throw Interrupted(done.signal, readSoFar(done, args.length) + "; " + heldBy(sink));
    if (!shown)
        return;
    std::ostream& confirmation = sink.isStandardOutput() ? std::cerr : out;
    confirmation << "read " << done.bytes << " bytes from " << hex32(args.address) << " into "
                 << (sink.isStandardOutput() ? "standard output" : args.file) << " in "
                 << timeAndRate(done.bytes, done.seconds) << "\n";
}

// How much of the input an interrupted write took.
std::string inputHeld(const ByteSource& source)
{
    if (const auto size = source.size())
        return source.name() + " holds " + std::to_string(*size) + " bytes";
    return source.name() + " gave " + std::to_string(source.consumed()) + " bytes";
}

void writeCommand(const Tool& tool, const MemoryArgs& args, std::ostream& out)
{
    if (args.file.empty() && args.hex.empty())
        throw UsageError("give -i FILE or --hex BYTES");
    const int flags = args.fixed ? FixedAddress : 0;
    const bool shown = !tool.global.quiet;
    Transfer done;
    if (args.file.empty()) {
        const std::vector<uint8_t> bytes = parseHexBytes(args.hex, "--hex");
        checkAddressRange(args.address, bytes.size(), flags);
        Library library(tool.global);
        const auto board = openSelectedBoard(library);
        const Stopwatch clock;
        writeBlocks(*board, args.address, bytes, flags, shown);
        done = {bytes.size(), clock.seconds()};
    } else {
        ByteSource source(args.file); // refused before any board is touched
        if (source.size())
            checkAddressRange(args.address, *source.size(), flags);
        Library library(tool.global);
        const auto board = openSelectedBoard(library);
        const InterruptionWatch watch;
        done = writeStream(*board, args.address, source, flags, shown);
        if (done.signal)
            throw Interrupted(done.signal, std::to_string(done.bytes) + " bytes written from " + hex32(args.address) +
                                               " on; " + inputHeld(source));
    }
    if (shown)
        out << "wrote " << done.bytes << " bytes to " << hex32(args.address) << " in "
            << timeAndRate(done.bytes, done.seconds) << "\n";
}

} // namespace

void addMemoryCommands(CLI::App& app, Tool& tool)
{
    // The closures share ownership, since they run after this function has returned.
    auto args = std::make_shared<MemoryArgs>();

    auto* readReg = app.add_subcommand("read-reg", "Read one 32-bit register; prints its value in hex");
    readReg->add_option("ADDR", args->address, "register address")->required()->transform(hexOrDecimal(Max32));
    readReg->add_flag("--json", args->json, "one JSON object: {\"address\": N, \"value\": N}, in decimal");
    readReg->footer("Examples:\n  mvtool read-reg 0x10\n  mvtool read-reg 0x10 --json");
    readReg->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            // Printed only once check has returned, so a failed read does not show this 0 as the
            // register's value.
            uint32_t value = 0;
            check(MvReadRegister(board->handle(), args->address, &value), "reading register " + hex32(args->address));
            if (args->json)
                writeJson(out, {{"address", args->address}, {"value", value}});
            else
                out << hex32(value) << "\n";
        };
    });

    auto* writeReg = app.add_subcommand("write-reg", "Write one 32-bit register");
    writeReg->add_option("ADDR", args->address, "register address")->required()->transform(hexOrDecimal(Max32));
    writeReg->add_option("VALUE", args->value, "the value")->required()->transform(hexOrDecimal(Max32));
    writeReg->footer("Example:\n  mvtool write-reg 0x10 0xc0ffee00");
    writeReg->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            check(MvWriteRegister(board->handle(), args->address, args->value), "writing register " + hex32(args->address));
            // Repeats the value that was sent; the register is not read back.
            if (!tool.global.quiet)
                out << "register " << hex32(args->address) << " = " << hex32(args->value) << "\n";
        };
    });

    auto* read = app.add_subcommand("read", "Read LEN bytes from ADDR: a hex dump, or raw bytes into a file");
    read->add_option("ADDR", args->address, "first address")->required()->transform(hexOrDecimal(Max32));
    // The shift needs the 64-bit operand: 1 << 32 on a 32-bit int is undefined. The limit is one
    // above Max32, so exactly 4 GiB is accepted.
    read->add_option("LEN", args->length, "bytes to read, any number up to 4 GiB; streamed in pieces of 4 MiB")
        ->required()
        ->transform(byteLength(uint64_t{1} << 32));
    read->add_option("-o,--output", args->file, "write the raw bytes to FILE (- for standard output) instead of a hex dump");
    addFixedFlag(read, *args);
    read->footer("The hex dump shows a run of equal lines as one \"*\" line, as hexdump does.\n\n"
                 "Examples:\n  mvtool read 0x1000 64\n  mvtool read 0 0x100000 -o block.bin\n"
                 "  mvtool read 0 1GiB -o - | sha256sum");
    // out takes the confirmation, while the hex dump goes to tool.stream as the bytes arrive.
    read->callback([&tool, args] { tool.run = [&tool, args](std::ostream& out) { readCommand(tool, *args, out); }; });

    auto* write = app.add_subcommand("write", "Write bytes from a file or given in hex to ADDR");
    write->add_option("ADDR", args->address, "first address")->required()->transform(hexOrDecimal(Max32));
    auto* input = write->add_option("-i,--input", args->file,
                                    "the bytes of FILE, a regular file, or - for standard input; streamed in pieces");
    // Refuses --hex together with -i, which lets writeCommand choose its branch by looking at the
    // file name alone.
    write->add_option("--hex", args->hex, "the bytes as hex, e.g. \"de ad be ef\"")->excludes(input);
    addFixedFlag(write, *args);
    write->footer("Examples:\n  mvtool write 0x1000 --hex \"de ad be ef\"\n  mvtool write 0 -i block.bin\n"
                  "  head -c 64M /dev/urandom | mvtool write 0 -i -");
    write->callback([&tool, args] { tool.run = [&tool, args](std::ostream& out) { writeCommand(tool, *args, out); }; });
}

} // namespace mvtool
