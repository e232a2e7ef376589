#include "launcher_options.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <CLI/CLI.hpp>

#include "board.h"
#include "identity_text.h"
#include "trace.h"

namespace mvsim {
namespace {

// Converts the whole of text or throws, naming option in the message. Base 0 lets the prefix
// choose the base: "10" is 10, "0x10" is 16 and "010" is 8. Trailing characters are refused
// because used must reach the end: "2x" stops at 1 of 2. "-1" wraps to the largest unsigned long
// and so fails the max check.
unsigned long number(const std::string& option, const std::string& text, unsigned long max)
{
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        // Empty, non-numeric and out-of-range text all end here, and used = 0 sends them to the
        // same error as a partly read number.
        used = 0;
    }
    if (used == 0 || used != text.size() || value > max)
        throw std::invalid_argument(option + ": bad number '" + text + "'");
    return value;
}

// "board=B:REST" as B and REST; text without the prefix as none and text.
std::pair<std::optional<unsigned>, std::string> boardPrefix(const std::string& option, const std::string& text,
                                                            const std::string& after)
{
    if (!text.starts_with("board="))
        return {std::nullopt, text};
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument(option + ": board=B needs ':' and " + after + " after it");
    // 6 is the length of "board=". For "board=1:40" the colon is at 7, so the index is "1" and the
    // rest "40". 199 is the highest index there can be, as checkOptions allows at most 200 boards.
    const auto board = static_cast<unsigned>(number(option + " board", text.substr(6, colon - 6), 199));
    return {board, text.substr(colon + 1)};
}

// The choice for index: its own, else the one for every board.
template <class Choice>
const Choice* choiceFor(const std::vector<Choice>& choices, unsigned index)
{
    // The board's own choice wins wherever it stands in the list, so a general one is only
    // remembered while the search goes on. With 380 for every board and 40 for board 1, index 1
    // gets 40 and index 0 gets 380. The result is null when neither kind exists, and it points
    // into choices, so it lasts only as long as that vector is unchanged.
    const Choice* chosen = nullptr;
    for (const Choice& choice : choices) {
        if (choice.board == index)
            return &choice;
        if (!choice.board)
            chosen = &choice;
    }
    return chosen;
}

// Two choices for one board (or two for every board) are a mistake.
template <class Choice>
void checkChoices(const std::vector<Choice>& choices, const std::string& option, unsigned boards,
                  const std::string& notThere)
{
    for (std::size_t m = 0; m < choices.size(); ++m) {
        const auto& board = choices[m].board;
        if (board && *board >= boards)
            throw std::invalid_argument(option + " names board " + std::to_string(*board) + ", which " +
                                        notThere);
        for (std::size_t k = 0; k < m; ++k)
            if (choices[k].board == board)
                throw std::invalid_argument(board ? "two " + option + " for board " + std::to_string(*board)
                                                  : "two " + option + " for every board");
    }
}

std::string hex4(uint16_t value)
{
    // "0x", four digits and the NUL take 7 bytes, and a uint16_t never needs more than four
    // digits. 0x1a becomes "0x001a".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

} // namespace

WaveChoice parseWaveChoice(const std::string& text)
{
    WaveChoice choice;
    std::tie(choice.board, choice.path) = boardPrefix("--wave", text, "a file name");
    if (!choice.path.ends_with(".vcd") && !choice.path.ends_with(".fst"))
        throw std::invalid_argument("--wave: '" + choice.path + "' is no .vcd or .fst file name");
    return choice;
}

namespace {

// The file of choices for board index: its own, else the one for every board
// (when it has a model, or no board has one: the built-in memory has no
// signals and no coverage, and says so), with "-N" before the extension when
// there are several boards.
std::string fileFor(const std::vector<WaveChoice>& choices, const LauncherOptions& options, unsigned index)
{
    const WaveChoice* chosen = choiceFor(choices, index);
    if (chosen && !chosen->board && !options.models.empty() && !modelFor(options, index))
        return "";
    if (!chosen || chosen->board || options.boards == 1)
        return chosen ? chosen->path : "";
    const std::string& path = chosen->path;
    const auto dot = path.rfind('.');
    const auto stem = dot == std::string::npos || path.find('/', dot) != std::string::npos ? path.size() : dot;
    return path.substr(0, stem) + "-" + std::to_string(index) + path.substr(stem);
}

} // namespace

std::string waveFor(const LauncherOptions& options, unsigned index)
{
    return fileFor(options.waves, options, index);
}

std::string coverageFor(const LauncherOptions& options, unsigned index)
{
    return fileFor(options.coverage, options, index);
}

ModelChoice parseModelChoice(const std::string& text)
{
    ModelChoice choice;
    std::string rest;
    std::tie(choice.board, rest) = boardPrefix("--fpga-model", text, "a path");
    // The path ends at the first ':'; what follows is the model's own.
    const auto colon = rest.find(':');
    // Without a colon, find gives npos and substr takes all of rest as the path.
    // "board=1:lib.so:freq=50:x" gives board 1, path "lib.so" and args "freq=50:x".
    choice.path = rest.substr(0, colon);
    if (colon != std::string::npos)
        choice.args = rest.substr(colon + 1);
    if (choice.path.empty())
        throw std::invalid_argument("--fpga-model: no library path in '" + text + "'");
    return choice;
}

DesignChoice parseDesignChoice(const std::string& text)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw std::invalid_argument("--fpga-model-for: '" + text + "' is no DESIGN=PATH.so[:ARGS]");
    DesignChoice choice{text.substr(0, equals), parseModelChoice(text.substr(equals + 1))};
    if (choice.model.board)
        throw std::invalid_argument("--fpga-model-for: a design's model serves every board; board= does not apply");
    return choice;
}

SpeedChoice parseSpeedChoice(const std::string& text)
{
    SpeedChoice choice;
    std::string rest;
    std::tie(choice.board, rest) = boardPrefix("--speed", text, "a speed");
    if (rest != "high" && rest != "super")
        throw std::invalid_argument("--speed: '" + rest + "' is neither high nor super");
    choice.highSpeed = rest == "high";
    return choice;
}

bool highSpeedFor(const LauncherOptions& options, unsigned index)
{
    const SpeedChoice* choice = choiceFor(options.speeds, index);
    return choice && choice->highSpeed;
}

LinkRateChoice parseLinkRate(const std::string& text)
{
    LinkRateChoice choice;
    std::string rate;
    std::tie(choice.board, rate) = boardPrefix("--link-rate", text, "a rate");
    std::size_t used = 0;
    try {
        // stod also accepts "nan" and "inf". The test below is written as !(rate > 0) because
        // every comparison with NaN is false, so this form refuses it; the upper bound refuses
        // infinity.
        choice.megabytesPerSecond = std::stod(rate, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Up to a million MB/s: far beyond any bus, and no overflow in the pacing.
    if (used == 0 || used != rate.size() || !(choice.megabytesPerSecond > 0) || choice.megabytesPerSecond > 1e6)
        throw std::invalid_argument("--link-rate: bad rate '" + rate + "' (MB/s above 0 and at most 1e6, e.g. 380 or 40)");
    return choice;
}

const ModelChoice* modelFor(const LauncherOptions& options, unsigned index)
{
    return choiceFor(options.models, index);
}

double linkRateFor(const LauncherOptions& options, unsigned index)
{
    if (const LinkRateChoice* choice = choiceFor(options.linkRates, index))
        return choice->megabytesPerSecond * 1e6;
    return highSpeedFor(options, index) ? HighSpeedLinkRate : 0;
}

namespace {

// "Usage:" names the command that follows "--", which CLI11 does not parse.
class LauncherFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override
    {
        return "Usage: morvane-sim [OPTIONS] -- COMMAND [ARGS]\n";
    }
};

std::string helpFooter();
void describeReplayOptions(CLI::App& app, LauncherOptions& options);

// The options before "--"; each value is checked by the same rules, whatever
// its spelling (--boards 2, --boards=2).
void describeOptions(CLI::App& app, LauncherOptions& options)
{
    app.formatter(std::make_shared<LauncherFormatter>());
    app.set_version_flag("--version", std::string("morvane-sim ") + MORVANE_SIM_VERSION, "the launcher's version");
    app.footer(helpFooter());
    auto count = [](unsigned& target, const std::string& name) {
        return [&target, name](const std::string& text) { target = static_cast<unsigned>(number(name, text, 200)); };
    };
    auto id = [](std::optional<uint16_t>& target, const std::string& name) {
        return [&target, name](const std::string& text) { target = static_cast<uint16_t>(number(name, text, 0xffff)); };
    };
    app.add_option_function<std::string>("--boards", count(options.boards, "--boards"),
                                         "boards with the firmware personality (default 1)")
        ->type_name("N");
    app.add_option_function<std::string>("--bootloader-boards", count(options.bootloaderBoards, "--bootloader-boards"),
                                         "boards with the FX3 boot loader's personality, after them")
        ->type_name("N");
    app.add_option_function<std::string>("--vid", id(options.vendorId, "--vid"),
                                         "USB vendor id of the firmware boards (decimal or 0x-hex)")
        ->type_name("V");
    app.add_option_function<std::string>("--pid", id(options.productId, "--pid"),
                                         "USB product id of the firmware boards (decimal or 0x-hex)")
        ->type_name("P");
    app.add_option_function<std::string>(
           "--serial-prefix", [&options](const std::string& text) { options.serialPrefix = text; },
           "serials S000001, S000002, ... in board order (default MV)")
        ->type_name("S");
    app.add_option_function<std::string>(
           "--trace", [&options](const std::string& text) { options.tracePath = text; },
           "pcap capture of every URB (usbmon format, link type 220)")
        ->type_name("FILE");
    app.add_option_function<std::string>(
           "--trace-data",
           [&options](const std::string& text) {
               options.traceData = number("--trace-data", text, Trace::MaxDataCap);
           },
           "payload bytes the trace keeps of each URB (default " + std::to_string(Trace::DataCap) + ",\n"
           "at most " + std::to_string(Trace::MaxDataCap) + "); a trace to replay wants a write's\n"
           "data: 16384 for registers, the most for blocks")
        ->type_name("BYTES");
    app.add_option_function<std::vector<std::string>>(
           "--fault",
           [&options](const std::vector<std::string>& rules) {
               for (const std::string& rule : rules)
                   options.faults.push_back(parseFault(rule));
           },
           "inject a fault (repeatable), see below")
        ->type_name("RULE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option_function<std::vector<std::string>>(
           "--fpga-model",
           [&options](const std::vector<std::string>& choices) {
               for (const std::string& choice : choices)
                   options.models.push_back(parseModelChoice(choice));
           },
           "the FPGA of the firmware boards (or of board B only):\n"
           "the model in PATH.so, made with ARGS (default: a plain\n"
           "32-bit memory), see below")
        ->type_name("[board=B:]PATH.so[:ARGS]")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option_function<std::vector<std::string>>(
           "--fpga-model-for",
           [&options](const std::vector<std::string>& choices) {
               for (const std::string& choice : choices)
                   options.designModels.push_back(parseDesignChoice(choice));
           },
           "when the host configures a board's FPGA with DESIGN (a\n"
           "design file, raw or compressed, however it is sent), that\n"
           "FPGA becomes the model in PATH.so (repeatable)")
        ->type_name("DESIGN=PATH.so[:ARGS]")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option_function<std::vector<std::string>>(
           "--wave",
           [&options](const std::vector<std::string>& choices) {
               for (const std::string& choice : choices)
                   options.waves.push_back(parseWaveChoice(choice));
           },
           "dump the FPGA model's signals (.vcd or .fst) on the\n"
           "trace's clock; without board=, every firmware board with\n"
           "an --fpga-model, FILE-N.vcd for board N when there are\n"
           "several firmware boards")
        ->type_name("[board=B:]FILE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option_function<std::vector<std::string>>(
           "--coverage",
           [&options](const std::vector<std::string>& choices) {
               for (const std::string& choice : choices) {
                   WaveChoice file;
                   std::tie(file.board, file.path) = boardPrefix("--coverage", choice, "a file name");
                   options.coverage.push_back(file);
               }
           },
           "write the FPGA model's coverage data (a design Verilated\n"
           "with --coverage; verilator_coverage reads it) when the\n"
           "board goes; boards as for --wave")
        ->type_name("[board=B:]FILE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag_function(
           "--unconfigured", [&options](std::int64_t) { options.unconfigured = true; },
           "firmware boards start with a blank FPGA: block transfers\n"
           "time out, as the FX3 gets no answer, until a configuration\n"
           "ends with Done high");
    app.add_option_function<std::string>(
           "--model-watchdog",
           [&options](const std::string& text) {
               options.modelWatchdog = std::chrono::seconds(number("--model-watchdog", text, 86400));
               if (options.modelWatchdog.count() == 0)
                   throw std::invalid_argument("--model-watchdog: at least 1 second");
           },
           "longest an FPGA model call may take before the run ends\n(default 30)")
        ->type_name("SECONDS");
    app.add_option_function<std::string>(
           "--time",
           [&options](const std::string& text) {
               if (text != "wall" && text != "traffic")
                   throw std::invalid_argument("--time: '" + text + "' is neither wall nor traffic");
               options.timeBase = text == "traffic" ? TimeBase::Traffic : TimeBase::Wall;
           },
           "the boards' simulated time: wall (the wall clock, the\n"
           "default) or traffic (from 0, advanced by the transfers\n"
           "only: the same program gives the same waves, messages\n"
           "and trace time stamps every run), see below")
        ->type_name("wall|traffic");
    app.add_option_function<std::string>(
           "--idle-ns",
           [&options](const std::string& text) { options.idleNs = number("--idle-ns", text, 1000000000); },
           "traffic time between two transfers (default 1000)")
        ->type_name("NS");
    app.add_flag_function(
           "--keep-command", [&options](std::int64_t) { options.keepCommand = true; },
           "a board whose FPGA model failed leaves the bus, but\n"
           "COMMAND runs on (a test harness reports the tests after\n"
           "it); the exit status is 124 all the same");
    app.add_option_function<std::string>(
           "--model-log", [&options](const std::string& text) { options.modelLogPath = text; },
           "append every line about an FPGA model (what it printed,\n"
           "why it failed) to FILE too, each before the transfer\n"
           "during which it was printed ends")
        ->type_name("FILE");
    auto milliseconds = [](const std::string& name, auto set) {
        return [name, set](const std::string& text) { set(static_cast<unsigned>(number(name, text, 3600000))); };
    };
    app.add_option_function<std::string>(
           "--reenumerate-ms",
           milliseconds("--reenumerate-ms", [&options](unsigned ms) { options.reenumerateMs = ms; }),
           "a boot-loader board told to start its image leaves the bus\n"
           "and comes back MS later as a firmware board (default 500)")
        ->type_name("MS");
    app.add_option_function<std::string>(
           "--replug-ms", milliseconds("--replug-ms", [&options](unsigned ms) { options.replugMs = ms; }),
           "a board taken off by an unplug fault comes back MS later\n"
           "(default: it stays away until 'morvane-sim ctl plug B')")
        ->type_name("MS");
    app.add_flag_function(
           "--replug-keeps-state", [&options](std::int64_t) { options.replugKeepsState = true; },
           "a board plugged in again comes back as it left (memory,\n"
           "FPGA configuration, firmware), as if it never lost power\n"
           "(default: a replug is a power loss)");
    app.add_option_function<std::vector<std::string>>(
           "--speed",
           [&options](const std::vector<std::string>& choices) {
               for (const std::string& choice : choices)
                   options.speeds.push_back(parseSpeedChoice(choice));
           },
           "the link of every board (or of board B only): super\n"
           "(SuperSpeed, 5 Gbit/s, default) or high (a USB 2.0 port,\n"
           "480 Mbit/s, 512-byte bulk packets, bulk data at 40 MB/s\n"
           "unless --link-rate says otherwise)")
        ->type_name("[board=B:]high|super")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option_function<std::vector<std::string>>(
           "--link-rate",
           [&options](const std::vector<std::string>& rates) {
               for (const std::string& rate : rates)
                   options.linkRates.push_back(parseLinkRate(rate));
           },
           "carry the bulk data of every board (or of board B\n"
           "only) at most at MB/s (10^6 bytes/s, both directions\n"
           "together), as a real bus: about 380 at SuperSpeed,\n"
           "40 at High-Speed (default: as fast as the host can at\n"
           "SuperSpeed, 40 for a board of --speed high)")
        ->type_name("[board=B:]MB/s")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    describeReplayOptions(app, options);
}

void describeReplayOptions(CLI::App& app, LauncherOptions& options)
{
    app.add_option_function<std::vector<std::string>>(
           "--replay",
           [&options](const std::vector<std::string>& choices) {
               for (const std::string& text : choices) {
                   ReplayChoice choice;
                   std::tie(choice.board, choice.path) = boardPrefix("--replay", text, "a capture");
                   options.replays.push_back(choice);
               }
           },
           "board 0 (or board B) answers as the device recorded in\n"
           "TRACE (a usbmon capture, pcap or pcapng), see below")
        ->type_name("[board=B:]TRACE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option_function<std::string>(
           "--replay-device", [&options](const std::string& text) { options.replayDevice = text; },
           "the recorded device, when TRACE holds several")
        ->type_name("BUS:ADDR");
    app.add_option_function<std::vector<std::string>>(
           "--replay-ignore",
           [&options](const std::vector<std::string>& ranges) {
               for (const std::string& range : ranges)
                   options.replayIgnore += (options.replayIgnore.empty() ? "" : ",") + range;
           },
           "bytes of every OUT transfer's data not compared with the\n"
           "recording (FIRST-LAST, FIRST- or N; repeatable)")
        ->type_name("RANGES")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag_function(
           "--replay-lenient", [&options](std::int64_t) { options.replayLenient = true; },
           "after a divergence, go on answering as recorded; every\n"
           "divergence is reported when COMMAND ends");
    app.add_option_function<std::string>(
           "--replay-timing",
           [&options](const std::string& text) {
               if (text != "fast" && text != "recorded")
                   throw std::invalid_argument("--replay-timing: '" + text + "' is neither fast nor recorded");
               options.replayRecordedTiming = text == "recorded";
           },
           "fast: answer as soon as the host asks (default);\n"
           "recorded: with the recorded latencies")
        ->type_name("fast|recorded");
}

void checkOptions(const LauncherOptions& options)
{
    for (const WaveChoice& wave : options.waves)
        if (wave.board && *wave.board >= options.boards)
            throw std::invalid_argument("--wave names board " + std::to_string(*wave.board) +
                                        ", which is no firmware board");
    if (options.boards + options.bootloaderBoards > 200)
        throw std::invalid_argument("at most 200 boards");
    for (const FaultRule& rule : options.faults)
        if (rule.board && *rule.board >= options.boards + options.bootloaderBoards)
            throw std::invalid_argument("--fault names board " + std::to_string(*rule.board) + ", which does not exist");
    checkChoices(options.models, "--fpga-model", options.boards, "is no firmware board");
    checkChoices(options.coverage, "--coverage", options.boards, "is no firmware board");
    checkChoices(options.speeds, "--speed", options.boards + options.bootloaderBoards, "does not exist");
    checkChoices(options.linkRates, "--link-rate", options.boards + options.bootloaderBoards, "does not exist");
    checkChoices(options.replays, "--replay", options.boards, "is no firmware board");
    if (options.traceData && !options.tracePath)
        throw std::invalid_argument("--trace-data needs --trace FILE");
    if (options.replays.empty() && (options.replayDevice || !options.replayIgnore.empty() || options.replayLenient ||
                                    options.replayRecordedTiming))
        throw std::invalid_argument("the --replay-* options need --replay TRACE");
}

} // namespace

LauncherOptions parseLauncherOptions(const std::vector<std::string>& args)
{
    LauncherOptions options;
    // Everything after the first "--" is the command, untouched.
    const auto separator = std::find(args.begin(), args.end(), std::string("--"));
    if (separator != args.end())
        options.command.assign(separator + 1, args.end());

    CLI::App app("Runs COMMAND with virtual FX3 boards on an emulated USB bus 001: COMMAND and\n"
                 "its children see them through the real libusb (umockdev preload).  Returns\n"
                 "COMMAND's exit status, 128+N when signal N ended it; 2 for a bad option,\n"
                 "125 when the launcher fails, 127 when COMMAND cannot be run, 124 when a\n"
                 "board's FPGA model failed (crashed, aborted, ended by $finish, hung past\n"
                 "the watchdog, broke its link, or failed in destroy()): that board left the\n"
                 "bus and the launcher ended COMMAND (unless --keep-command); 123 when COMMAND\n"
                 "sent a replayed board something other than the recording holds; 126 when\n"
                 "umockdev's preload (libumockdev-preload.so.0, Debian package umockdev, or\n"
                 "the library $MORVANE_SIM_PRELOAD names) cannot be loaded, so that COMMAND\n"
                 "would see no boards.",
                 "morvane-sim");
    describeOptions(app, options);
    // CLI11 takes its arguments in reverse order.
    std::vector<std::string> own(std::make_reverse_iterator(separator), args.rend());
    try {
        app.parse(own);
    } catch (const CLI::CallForHelp&) {
        options.output = app.help();
        return options;
    } catch (const CLI::CallForVersion&) {
        options.output = app.version() + "\n";
        return options;
    } catch (const CLI::ExtrasError& error) {
        throw std::invalid_argument(std::string(error.what()) + " (a command follows after --)");
    } catch (const CLI::ParseError& error) {
        throw std::invalid_argument(error.what());
    }
    if (options.command.empty())
        throw std::invalid_argument("no command given (morvane-sim [OPTIONS] -- COMMAND [ARGS])");
    checkOptions(options);
    return options;
}

namespace {

std::string helpFooter()
{
    const BoardConfig defaults;
    const BoardConfig loader = BoardConfig::bootloaderBoard();
    std::string text;
    text += "When COMMAND ends, each boot-loader board that was told to start its firmware\n"
            "reports the entry address on standard error.\n\n"
            "Boards come and go as on a real bus: board B sits on port B+1 (\"1-<B+1>\"; a\n"
            "High-Speed board on the USB 2.0 root hub of bus 2, \"2-<B+1>\") and\n"
            "gets a new device address whenever it arrives.  A boot-loader board told to\n"
            "start an image leaves the bus and returns after --reenumerate-ms as a firmware\n"
            "board (the firmware boards' ids, the next free serial).  Programs get udev\n"
            "add/remove events (libusb hotplug works).  COMMAND and its children reach the\n"
            "launcher through $MORVANE_SIM_CONTROL:\n"
            "  morvane-sim ctl unplug B   board B leaves the bus (its transfers fail: ENODEV)\n"
            "  morvane-sim ctl plug B     board B comes back, same identity, new address\n"
            "  morvane-sim ctl add        a new firmware board; prints its index B\n"
            "A board that comes back after an unplug has lost power, as a real one does:\n"
            "its memory is cleared and its FPGA configuration lost (blank again with\n"
            "--unconfigured); its serial and user id stay.  One whose firmware came through\n"
            "its boot loader comes back as that boot loader, waiting for firmware again\n"
            "(the next start brings back the same firmware board); one with firmware of its\n"
            "own comes back as a firmware board.  --replug-keeps-state keeps it all.\n\n"
            "COMMAND runs in a process group of its own (the terminal's foreground group\n"
            "when the launcher has the terminal).  SIGTERM and SIGHUP are passed on to\n"
            "that group; should it still run 3 s later, it is ended with SIGKILL, so\n"
            "that \"timeout 20 morvane-sim ...\" always ends.  When COMMAND ends, the boards\n"
            "stay up while its background children run or hold a device node, for at\n"
            "most 3 s;\n"
            "then they leave the bus as if unplugged (the children's transfers fail with\n"
            "ENODEV), and a child still holding a node 3 s later is ended.\n\n"
            "Default board identity:\n";
    text += "  vendor id " + hex4(defaults.vendorId) + ", product id " + hex4(defaults.productId) +
            " (boot loader: " + hex4(loader.productId) + ")\n";
    text += "  manufacturer \"" + defaults.manufacturer + "\", product \"" + defaults.product + "\"\n";
    text += "  serial \"MV000001\", \"MV000002\", ... in board order\n";
    text += "  firmware version " + std::to_string(defaults.firmwareVersion[0]) + "." +
            std::to_string(defaults.firmwareVersion[1]) + "\n";
    text += "  bulk OUT endpoint 0x02, bulk IN endpoint 0x86, SuperSpeed\n\n"
            "Fault syntax (on the Nth matching operation the board answers with FAULT):\n"
            "  RULE   := [board=B:]OP[@N]=FAULT\n"
            "  OP     := bulk-in | bulk-out | control[:REQ] | claim | reset | clear-halt\n"
            "            | open\n"
            "            (REQ in decimal or 0x-hex; control without REQ matches every request)\n"
            "  N      := which matching operation fires, counted from 1 (default 1)\n"
            "  FAULT  := timeout | stall | vanish | protocol | short:K | split:A,B,...\n"
            "            | corrupt-readback | initb-low | done-low\n"
            "            | unplug (the board leaves the bus, as when its cable is pulled;\n"
            "              back after --replug-ms, or on 'morvane-sim ctl plug B')\n"
            "            | late (bulk-in only: the answer misses the host's time-out and\n"
            "              stays queued for the next IN transfer)\n"
            "            | cut:K (bulk-out only: the board takes K bytes, then stalls)\n"
            "            | busy (claim only: EBUSY, another process holds the interface)\n"
            "            | access (open only: EACCES, as without the udev rule; from the\n"
            "              Nth open of the device node on, every open for writing fails)\n"
            "  B      := board index, from 0 (default: every board)\n"
            "  A stall on a bulk endpoint (stall, cut) halts it: every later transfer on\n"
            "  it stalls until the host clears the halt or resets the device.\n"
            "  Examples: bulk-in@2=timeout  control:0xa0@3=corrupt-readback\n"
            "            bulk-in=split:3000,5192  board=1:claim=vanish  claim=busy\n"
            "            bulk-in=late  bulk-out@2=cut:100000\n"
            "            open@2=access (the test-open of MvEnumerate passes, MvOpen fails)\n\n"
            "Time (--time): a board's FPGA model, its wave and the trace see the board's\n"
            "simulated time.  On the wall clock a transfer starts when the board takes\n"
            "it, but not before the last one ended on the link; in traffic time it starts\n"
            "--idle-ns after the previous one ended, and each lasts its bytes at 2.5 ns a\n"
            "byte, so a run's waves and trace are the same every run, however fast the\n"
            "host and the model are.  The host's time-outs stay wall-clock time.\n\n"
            "FPGA models implement the interface of <morvane-sim/fpga_model.h>.  Each\n"
            "board's model runs in a process of its own; a transfer waits while its model\n"
            "works, so the host's time-outs apply.  A model that refuses an access stalls\n"
            "that transfer's endpoint, and its text goes to standard error.  The source's\n"
            "examples/fpga-model shows how to build a model of your own.\n\n"
            "A replayed board (--replay) takes its descriptors from the kernel's enumeration\n"
            "in the capture (else it has the default identity) and answers each request\n"
            "with the recorded completion of the next request recorded on its endpoint,\n"
            "once the host has sent everything the device had been sent before that\n"
            "completion: data, length, stalls, time-outs and a disconnect (the board\n"
            "leaves the bus).  The first request that differs is named on standard error\n"
            "(frame number, what was recorded, what came); the board then answers\n"
            "nothing, COMMAND is ended and the launcher exits with 123.  Captures hold the\n"
            "first bytes of long transfers only; the rest of an IN answer replays as\n"
            "zeros.  mvtool replay-check TRACE shows what a capture would replay.\n\n"
            "Examples:\n"
            "  morvane-sim --boards 2 -- mvtool list\n"
            "  morvane-sim --fault bulk-in@2=timeout -- mvtool read 0 64\n"
            "  morvane-sim --fpga-model ./libmy-fpga-model.so -- mvtool read-reg 0x0\n"
            "  morvane-sim --boards 2 --link-rate 380 --link-rate board=1:40 -- mvtool bench -d 1\n"
            "  morvane-sim --trace run.pcap --trace-data 262080 -- mvtool info\n"
            "  morvane-sim --replay run.pcap -- mvtool info\n"
            "  morvane-sim --replay field.pcapng --replay-device 2:7 --replay-lenient -- ./my-application\n";
    return text;
}

} // namespace

} // namespace mvsim
