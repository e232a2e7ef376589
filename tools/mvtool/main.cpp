// mvtool: list the boards, poke registers, move blocks, configure the FPGA,
// load FX3 firmware and check the link, from the command line.
//
// Exit status: 0 done, 1 a library (or file) failure, 2 a bad argument,
// 128 + N stopped by signal N (130 SIGINT, 143 SIGTERM) at a piece boundary.
// Results go to standard output, only when the command succeeded or was
// stopped (streamed ones as they come, and those a partial failure could
// have); errors, progress and the library's log lines go to standard error.
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>

#include <morvane.h>

#include "board_choice.h"
#include "commands.h"
#include "failure_report.h"
#include "interruption.h"
#include "library.h"
#include "numbers.h"
#include "result_output.h"
#include "tool.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void addGlobalOptions(CLI::App& app, mvtool::GlobalOptions& options)
{
    app.add_option("--vid", options.vendorId, "USB vendor id of the boards (default 0x04b4)")
        ->transform(mvtool::hexOrDecimal(0xffff));
    app.add_option("--pid", options.productId, "USB product id of the boards (default 0x00f1)")
        ->transform(mvtool::hexOrDecimal(0xffff));
    app.add_option("-d,--device", options.device, "INDEX of the board among those listed, or serial=TEXT (needed when several boards match)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                try {
                    mvtool::parseDeviceChoice(text);
                } catch (const mvtool::UsageError& error) {
                    return error.what();
                }
                return {};
            },
            "INDEX|serial=TEXT"));
    app.add_option("--timeout", options.timeoutMs, "time-out of every USB transfer in ms (library default 1000; 0 waits forever)")
        ->transform(mvtool::hexOrDecimal(0xffffffff))
        ->each([&options](const std::string&) { options.timeoutGiven = true; });
    auto* verbose = app.add_flag("-v,--verbose", options.verbose, "the library's debug lines (log level 3), on standard error");
    app.add_flag("-q,--quiet", options.quiet, "no progress and no confirmations; results and errors only")->excludes(verbose);
}

// "mvtool 1.0.0, libmorvane 1.0.0": the tool's own version and that of the
// library it loaded, which may be another install's.
std::string versionText()
{
    int major = 0, minor = 0, patch = 0;
    MvGetVersion(&major, &minor, &patch);
    return std::string("mvtool ") + MVTOOL_VERSION + ", libmorvane " + std::to_string(major) + "." +
           std::to_string(minor) + "." + std::to_string(patch);
}

// help [COMMAND]: the same text as --help, on standard output.
void addHelpCommand(CLI::App& app, mvtool::Tool& tool)
{
    auto topic = std::make_shared<std::string>();
    auto* help = app.add_subcommand("help", "Show the help of mvtool or of one COMMAND");
    help->add_option("COMMAND", *topic, "the subcommand to explain");
    help->footer("Examples:\n  mvtool help\n  mvtool help read");
    help->callback([&app, &tool, topic] {
        // App::help() would show the help of the subcommand given ("help"
        // itself) and name a subcommand without the tool: the formatter is
        // asked directly, with "mvtool" as the prefix --help uses.
        tool.run = [&app, topic](std::ostream& out) {
            if (topic->empty()) {
                out << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
                return;
            }
            try {
                out << app.get_subcommand(*topic)->help(app.get_name());
            } catch (const CLI::OptionNotFound&) {
                throw mvtool::UsageError("COMMAND: no subcommand '" + *topic + "'; mvtool help lists them");
            }
        };
    });
}

} // namespace

int main(int argc, char** argv)
{
    mvtool::Tool tool;
    CLI::App app("mvtool: command-line tool for FX3/FPGA boards on libmorvane", "mvtool");
    // At most one; none is refused after parsing, so that an unknown word is
    // named as unexpected rather than reported as a missing subcommand.
    app.require_subcommand(0, 1);
    app.fallthrough(); // global options may also follow the subcommand
    app.footer("Numbers are 0x-hex or decimal everywhere.  Exit status: 0 done, 1 library failure\n"
               "(a partial one, e.g. list with a board that failed, prints what it could), 2 bad argument.\n\n"
               "Examples:\n  mvtool list\n  mvtool -d serial=MV000002 read-reg 0x10\n  mvtool read 0 256\n"
               "  mvtool help COMMAND\n  mvtool --version");
    app.set_version_flag("--version", versionText, "the tool's version and the loaded library's");
    addGlobalOptions(app, tool.global);
    mvtool::addIdentityCommands(app, tool);
    mvtool::addMemoryCommands(app, tool);
    mvtool::addFpgaCommands(app, tool);
    mvtool::addFirmwareCommands(app, tool);
    mvtool::addBenchCommand(app, tool);
    mvtool::addWaitCommand(app, tool);
    addHelpCommand(app, tool);
    mvtool::addCaptureCommand(app, tool);
    mvtool::addReplayCheckCommand(app, tool);

    const bool json = mvtool::wantsJson(argc, argv);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (app.exit(error) == 0)
            return 0;
        if (json) {
            const auto chosen = app.get_subcommands();
            mvtool::writeFailureJson(std::cout, chosen.empty() ? "" : chosen.front()->get_name(), error.what(),
                                     ExitUsage);
        }
        return ExitUsage;
    }

    if (app.get_subcommands().empty()) {
        std::cerr << "A subcommand is required\nRun with --help for more information.\n";
        return ExitUsage;
    }
    const std::string command = app.get_subcommands().front()->get_name();
    std::ostringstream out;
    std::optional<mvtool::ResultOutput> results;
    // A failure's JSON goes where the results would have gone.
    const auto fail = [&](const std::string& text, int status) {
        mvtool::reportFailure(json ? (results ? &results->stream() : &std::cout) : nullptr, command, text, status);
        return status;
    };
    try {
        results.emplace();
        tool.stream = &results->stream();
        tool.streamDescriptor = results->descriptor();
        tool.run(out);
        results->stream() << out.str() << std::flush;
    } catch (const mvtool::Interrupted& stop) {
        // What was done is true and whole: its results, then how far it came.
        try {
            results->stream() << out.str() << std::flush;
        } catch (const std::exception& error) {
            std::cerr << "mvtool " << command << ": " << error.what() << "\n";
        }
        std::cerr << "mvtool " << command << ": " << stop.what() << "\n";
        return 128 + stop.signal;
    } catch (const mvtool::UsageError& error) {
        return fail(error.what(), ExitUsage);
    } catch (const std::exception& error) {
        return fail(error.what(), ExitFailure);
    }
    return 0;
}
