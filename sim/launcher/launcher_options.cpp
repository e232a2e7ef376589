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
            "            bulk-in=split:3000,5192  board=1:claim=vanish\n";
    return text;
}

} // namespace mvsim
