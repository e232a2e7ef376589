#include "launcher_options.h"

#include <cstdio>
#include <stdexcept>

#include "board.h"
#include "identity_text.h"

namespace mvsim {
namespace {

unsigned long number(const std::string& option, const std::string& text, unsigned long max)
{
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value > max)
        throw std::invalid_argument(option + ": bad number '" + text + "'");
    return value;
}

std::string hex4(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

} // namespace

ModelChoice parseModelChoice(const std::string& text)
{
    ModelChoice choice;
    std::string rest = text;
    if (rest.starts_with("board=")) {
        const auto colon = rest.find(':');
        if (colon == std::string::npos)
            throw std::invalid_argument("--fpga-model: board=B needs ':' and a path after it");
        choice.board = static_cast<unsigned>(number("--fpga-model board", rest.substr(6, colon - 6), 199));
        rest = rest.substr(colon + 1);
    }
    // The path ends at the first ':'; what follows is the model's own.
    const auto colon = rest.find(':');
    choice.path = rest.substr(0, colon);
    if (colon != std::string::npos)
        choice.args = rest.substr(colon + 1);
    if (choice.path.empty())
        throw std::invalid_argument("--fpga-model: no library path in '" + text + "'");
    return choice;
}

const ModelChoice* modelFor(const LauncherOptions& options, unsigned index)
{
    const ModelChoice* chosen = nullptr;
    for (const ModelChoice& choice : options.models) {
        if (choice.board == index)
            return &choice;
        if (!choice.board)
            chosen = &choice;
    }
    return chosen;
}

LauncherOptions parseLauncherOptions(const std::vector<std::string>& args)
{
    LauncherOptions options;
    std::size_t i = 0;
    auto value = [&](const std::string& option) -> const std::string& {
        if (++i >= args.size())
            throw std::invalid_argument(option + " needs a value");
        return args[i];
    };
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--boards")
            options.boards = static_cast<unsigned>(number(arg, value(arg), 200));
        else if (arg == "--bootloader-boards")
            options.bootloaderBoards = static_cast<unsigned>(number(arg, value(arg), 200));
        else if (arg == "--vid")
            options.vendorId = static_cast<uint16_t>(number(arg, value(arg), 0xffff));
        else if (arg == "--pid")
            options.productId = static_cast<uint16_t>(number(arg, value(arg), 0xffff));
        else if (arg == "--serial-prefix")
            options.serialPrefix = value(arg);
        else if (arg == "--trace")
            options.tracePath = value(arg);
        else if (arg == "--fault")
            options.faults.push_back(parseFault(value(arg)));
        else if (arg == "--fpga-model")
            options.models.push_back(parseModelChoice(value(arg)));
        else
            throw std::invalid_argument("unknown option '" + arg + "' (a command follows after --)");
    }
    options.command.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())), args.end());
    if (options.boards + options.bootloaderBoards > 200)
        throw std::invalid_argument("at most 200 boards");
    if (!options.help && options.command.empty())
        throw std::invalid_argument("no command given (morvane-sim [OPTIONS] -- COMMAND [ARGS])");
    for (const FaultRule& rule : options.faults)
        if (rule.board && *rule.board >= options.boards + options.bootloaderBoards)
            throw std::invalid_argument("--fault names board " + std::to_string(*rule.board) + ", which does not exist");
    for (std::size_t m = 0; m < options.models.size(); ++m) {
        const auto& board = options.models[m].board;
        if (board && *board >= options.boards)
            throw std::invalid_argument("--fpga-model names board " + std::to_string(*board) +
                                        ", which is no firmware board");
        for (std::size_t k = 0; k < m; ++k)
            if (options.models[k].board == board)
                throw std::invalid_argument(board ? "two --fpga-model for board " + std::to_string(*board)
                                                  : std::string("two --fpga-model for every board"));
    }
    return options;
}

std::string launcherHelp()
{
    const BoardConfig defaults;
    const BoardConfig loader = BoardConfig::bootloaderBoard();
    std::string text;
    text += "Usage: morvane-sim [OPTIONS] -- COMMAND [ARGS]\n"
            "Runs COMMAND with virtual FX3 boards on an emulated USB bus 001: COMMAND and\n"
            "its children see them through the real libusb (umockdev preload).  Returns\n"
            "COMMAND's exit status, 128+N when signal N ended it.\n\n"
            "Options:\n"
            "  --boards N             boards with the firmware personality (default 1)\n"
            "  --bootloader-boards N  boards with the FX3 boot-loader personality, after them\n"
            "  --vid V --pid P        USB ids of the firmware boards (decimal or 0x-hex)\n"
            "  --serial-prefix S      serial numbers S000001, S000002, ... in board order\n"
            "                         (default MV)\n"
            "  --trace FILE           pcap capture of every URB (usbmon format, link type 220)\n"
            "  --fault RULE           inject a fault (repeatable), see below\n"
            "  --fpga-model [board=B:]PATH.so[:ARGS]\n"
            "                         the FPGA of the firmware boards (or of board B only)\n"
            "                         is the model in library PATH.so, made with ARGS\n"
            "                         (default: a plain 32-bit memory), see below\n"
            "  --help                 this text\n\n"
            "When COMMAND ends, each boot-loader board that was told to start its firmware\n"
            "reports the entry address on standard error.\n\n"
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
            "            (REQ in decimal or 0x-hex; control without REQ matches every request)\n"
            "  N      := which matching operation fires, counted from 1 (default 1)\n"
            "  FAULT  := timeout | stall | vanish | protocol | short:K | split:A,B,...\n"
            "            | corrupt-readback | initb-low | done-low\n"
            "  B      := board index, from 0 (default: every board)\n"
            "  Examples: bulk-in@2=timeout  control:0xa0@3=corrupt-readback\n"
            "            bulk-in=split:3000,5192  board=1:claim=vanish\n\n"
            "FPGA models implement the interface of <morvane-sim/fpga_model.h>.  A model\n"
            "that refuses an access stalls that transfer's endpoint, and its text goes to\n"
            "standard error.  Example:\n"
            "  morvane-sim --fpga-model build/examples/fpga-model/libmorvane-fpga-example.so \\\n"
            "      -- mvtool read-reg 0x0\n";
    return text;
}

} // namespace mvsim
