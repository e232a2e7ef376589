// program, compress-design, reset-fpga: the FPGA's configuration.
#include <cstdio>
#include <memory>

#include <morvane.h>

#include "board_choice.h"
#include "commands.h"
#include "byte_files.h"
#include "design_file.h"
#include "interruption.h"
#include "library.h"
#include "progress.h"

namespace mvtool {

namespace {

// Configures or resets the FPGA of one board, and packs raw design files into the compressed
// format. program and reset-fpga open the selected board and pass the result of the library call
// to check before they confirm anything. compress-design needs no board: it reads, packs and
// writes files. Its output is what program --compressed takes, so the two commands form a pair.
struct FpgaArgs {
    std::string file;
    // Used by compress-design alone; program has no output file.
    std::string output;
    bool compressed = false;
};

// Raw: the library reads the file itself.  Compressed: the tool reads the
// whole file and hands it over as memory, which the library unpacks.
void program(const Board& board, const FpgaArgs& args)
{
    const std::string what = "programming board " + std::to_string(board.index()) + " from " + args.file;
    // Here the library gets nothing but the path, so the size limit below does not apply to raw
    // files.
    if (!args.compressed) {
        check(MvProgramFpgaFromBin(board.handle(), args.file.c_str()), what);
        return;
    }
    std::vector<uint8_t> design = readRegularFile(args.file);
    // The library call takes the size as an int, whose largest value is 0x7fffffff, or 2147483647.
    // One byte more, exactly 2 GiB, would not fit, so it is refused before the cast.
    if (design.size() > 0x7fffffff)
        throw LibraryError(what + ": a file of 2 GiB or more cannot be programmed");
    check(MvProgramFpgaFromMemory(board.handle(), design.data(), static_cast<int>(design.size()), 1), what);
}

// Rounds to three decimals: 2.34567 gives "2.346 s". snprintf keeps the text within the 32 bytes.
std::string seconds(double taken)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", taken);
    return text;
}

} // namespace

void addFpgaCommands(CLI::App& app, Tool& tool)
{
    auto args = std::make_shared<FpgaArgs>();

    auto* programCommand = app.add_subcommand("program", "Configure the FPGA of one board (-d) from a design file");
    programCommand->add_option("FILE", args->file, "raw design file, or with --compressed one made by compress-design")
        ->required();
    programCommand->add_flag("--compressed", args->compressed,
                             "FILE holds the compressed design format (4-byte little-endian size + zlib stream)");
    programCommand->footer("Examples:\n  mvtool program design.bin\n"
                           "  mvtool compress-design design.bin design.mvz && mvtool program --compressed design.mvz");
    programCommand->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            ElapsedLine line("program board " + std::to_string(board->index()), !tool.global.quiet);
            {
                // The configuration is one call of the library: a signal
                // takes effect once it has ended.
                const InterruptionWatch watch;
                program(*board, *args);
                if (const int signal = interruptingSignal())
                    throw Interrupted(signal, "the configuration had begun and was completed: board " +
                                                  std::to_string(board->index()) + " took all " +
                                                  std::to_string(regularFileSize(args->file)) + " bytes of " + args->file);
            }
            const double taken = line.finish();
            if (!tool.global.quiet)
                out << "board " << board->index() << ": FPGA configured from " << args->file
                    << (args->compressed ? " (compressed)" : " (raw)") << " in " << seconds(taken) << "\n";
        };
    });

    auto* compress = app.add_subcommand("compress-design",
                                        "Write the compressed design format that program --compressed and "
                                        "MvProgramFpgaFromMemory take");
    compress->add_option("IN", args->file, "raw design file")->required();
    compress->add_option("OUT", args->output, "compressed design file to write")->required();
    compress->footer("Example:\n  mvtool compress-design design.bin design.mvz");
    compress->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            const std::vector<uint8_t> raw = readRegularFile(args->file);
            const std::vector<uint8_t> packed = compressDesign(raw);
            writeWholeFile(args->output, packed);
            if (!tool.global.quiet)
                out << args->file << " (" << raw.size() << " bytes) -> " << args->output << " (" << packed.size()
                    << " bytes)\n";
        };
    });

    auto* reset = app.add_subcommand("reset-fpga", "Send the FPGA reset request to one board (-d)");
    reset->footer("Example:\n  mvtool -d 1 reset-fpga");
    reset->callback([&tool] {
        tool.run = [&tool](std::ostream& out) {
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            check(MvResetFpga(board->handle()), "resetting the FPGA of board " + std::to_string(board->index()));
            if (!tool.global.quiet)
                out << "board " << board->index() << ": FPGA reset\n";
        };
    });
}

} // namespace mvtool
