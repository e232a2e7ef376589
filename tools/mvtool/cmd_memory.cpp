// read-reg, write-reg, read, write: the FPGA's address space.
#include <memory>
#include <vector>

#include <morvane.h>

#include "block_transfer.h"
#include "board_choice.h"
#include "commands.h"
#include "design_file.h"
#include "hex_dump.h"
#include "json_output.h"
#include "numbers.h"
#include "progress.h"

namespace mvtool {

namespace {

constexpr uint64_t Max32 = 0xffffffff;

struct MemoryArgs {
    uint32_t address = 0;
    uint32_t value = 0;
    uint64_t length = 0;
    std::string file;
    std::string hex;
    bool fixed = false;
    bool json = false;
};

void addFixedFlag(CLI::App* command, MemoryArgs& args)
{
    command->add_flag("--fixed", args.fixed, "one fixed address (FIFO style, flags bit 0) instead of incrementing ones");
}

} // namespace

void addMemoryCommands(CLI::App& app, Tool& tool)
{
    auto args = std::make_shared<MemoryArgs>();

    auto* readReg = app.add_subcommand("read-reg", "Read one 32-bit register; prints its value in hex");
    readReg->add_option("ADDR", args->address, "register address")->required()->transform(hexOrDecimal(Max32));
    readReg->add_flag("--json", args->json, "one JSON object: {\"address\": N, \"value\": N}, in decimal");
    readReg->footer("Examples:\n  mvtool read-reg 0x10\n  mvtool read-reg 0x10 --json");
    readReg->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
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
            if (!tool.global.quiet)
                out << "register " << hex32(args->address) << " = " << hex32(args->value) << "\n";
        };
    });

    auto* read = app.add_subcommand("read", "Read LEN bytes from ADDR: a hex dump, or raw bytes into a file");
    read->add_option("ADDR", args->address, "first address")->required()->transform(hexOrDecimal(Max32));
    read->add_option("LEN", args->length, "bytes to read; above one block's maximum, several calls")
        ->required()
        ->transform(hexOrDecimal(Max32));
    read->add_option("-o,--output", args->file, "write the raw bytes to FILE instead of a hex dump");
    addFixedFlag(read, *args);
    read->footer("Examples:\n  mvtool read 0x1000 64\n  mvtool read 0 0x100000 -o block.bin");
    read->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            const int flags = args->fixed ? FixedAddress : 0;
            checkAddressRange(args->address, args->length, flags);
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            std::vector<uint8_t> bytes(args->length);
            const Stopwatch clock;
            readBlocks(*board, args->address, bytes, flags, !tool.global.quiet);
            if (args->file.empty()) {
                hexDump(out, args->address, bytes);
                return;
            }
            writeWholeFile(args->file, bytes);
            if (!tool.global.quiet)
                out << "read " << bytes.size() << " bytes from " << hex32(args->address) << " into " << args->file
                    << " in " << timeAndRate(bytes.size(), clock.seconds()) << "\n";
        };
    });

    auto* write = app.add_subcommand("write", "Write bytes from a file or given in hex to ADDR");
    write->add_option("ADDR", args->address, "first address")->required()->transform(hexOrDecimal(Max32));
    auto* input = write->add_option("-i,--input", args->file, "the bytes of FILE");
    write->add_option("--hex", args->hex, "the bytes as hex, e.g. \"de ad be ef\"")->excludes(input);
    addFixedFlag(write, *args);
    write->footer("Examples:\n  mvtool write 0x1000 --hex \"de ad be ef\"\n  mvtool write 0 -i block.bin");
    write->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            if (args->file.empty() && args->hex.empty())
                throw UsageError("give -i FILE or --hex BYTES");
            const std::vector<uint8_t> bytes = args->file.empty() ? parseHexBytes(args->hex, "--hex") : readWholeFile(args->file);
            const int flags = args->fixed ? FixedAddress : 0;
            checkAddressRange(args->address, bytes.size(), flags);
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            const Stopwatch clock;
            writeBlocks(*board, args->address, bytes, flags, !tool.global.quiet);
            if (!tool.global.quiet)
                out << "wrote " << bytes.size() << " bytes to " << hex32(args->address) << " in "
                    << timeAndRate(bytes.size(), clock.seconds()) << "\n";
        };
    });
}

} // namespace mvtool
