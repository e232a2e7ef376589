// wait, list --watch, and load-fw --wait's wait: boards found without
// opening, claiming or resetting them (libmorvane-util).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "commands.h"
#include "companion.h"
#include "json_output.h"
#include "numbers.h"
#include "shown_text.h"

namespace mvtool {

namespace {

// "1-2 04b4:00f1 serial MV000001 5000M"
std::string placeLine(const MvuBoard& board)
{
    std::string line = std::string(board.port_path) + " " + ids(board);
    if (board.serial[0])
        line += " serial " + shownText(board.serial);
    return line + " " + speedText(board.speed_mbps);
}

struct WaitArgs {
    std::string serial;
    bool bootloader = false;
    double timeoutSeconds = 10;
    bool json = false;
};

// "0.3", "10": seconds as the user wrote them.
std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// A negative time becomes -1, which the wait command passes on as no limit. The rest is rounded to
// the nearest millisecond: 0.0006 s gives 1, 0.0004 s gives 0.
int milliseconds(double seconds)
{
    return seconds < 0 ? -1 : static_cast<int>(seconds * 1000 + 0.5);
}

} // namespace

// Writes to tool.stream rather than to a command's buffered output, which main prints only after
// the command has returned: this loop runs until an error is thrown or the process is stopped.
void watchBoards(const Tool& tool, bool asJson)
{
    // Product -1 matches any id, so a board shows up both in its boot loader and with firmware, as
    // long as the vendor id is the same.
    Watch watch(tool.global.vendorId, -1);
    while (const auto event = watch.next(-1)) {
        if (asJson) {
            Json line{{"event", event->arrived ? "arrived" : "left"}};
            line.update(placeJson(event->board));
            writeJson(*tool.stream, line); // a serial that is not UTF-8 must not end the watch
            *tool.stream << std::flush;
        } else {
            *tool.stream << (event->arrived ? "arrived " : "left    ") << placeLine(event->board) << "\n"
                         << std::flush;
        }
    }
}

// options is kept by reference and must outlive this object. The watch is already open when the
// ports are listed below.
FirmwareReturn::FirmwareReturn(const GlobalOptions& options, uint16_t loaderVendorId, uint16_t loaderProductId)
    : options_(options), watch_(std::make_unique<Watch>(options.vendorId, options.productId))
{
    // Only the ports are kept: with firmware running a board has other ids and may get another
    // address, but the port it is plugged into stays the same.
    for (const MvuBoard& loader : listPlaces(loaderVendorId, loaderProductId))
        loaderPorts_.push_back(loader.port_path);
}

// Defined here, where Watch is a complete type: commands.h only declares it, and unique_ptr needs
// the full class to delete it.
FirmwareReturn::~FirmwareReturn() = default;

void FirmwareReturn::await(int boards, double timeoutSeconds, std::ostream& out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds(timeoutSeconds));
    int back = 0;
    while (back < boards) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto event = watch_->next(static_cast<int>(std::max<long long>(left.count(), 0)));
        if (!event)
            throw LibraryError(std::to_string(boards - back) + " of " + std::to_string(boards) +
                               " board(s) did not come back with firmware ids " +
                               usbIds(options_.vendorId, options_.productId) + " within " +
                               secondsText(timeoutSeconds) + " s");
        const std::string port = event->board.port_path;
        if (!event->arrived || std::find(loaderPorts_.begin(), loaderPorts_.end(), port) == loaderPorts_.end())
            continue;
        ++back;
        // The serial alone is the result, so that $(mvtool load-fw --wait ...) is one.
        const std::string serial = event->board.serial[0] ? event->board.serial : "(none)";
        if (!options_.quiet)
            std::cerr << "board on " << port << " came back with firmware: " << ids(event->board) << " serial "
                      << shownText(serial) << "\n";
        out << shownText(serial) << "\n" << std::flush;
        warnIfSlow(event->board, "the board");
    }
}

void addWaitCommand(CLI::App& app, Tool& tool)
{
    auto args = std::make_shared<WaitArgs>();
    auto* wait = app.add_subcommand("wait", "Wait until a board is on the bus, without opening it");
    auto* serial = wait->add_option("--serial", args->serial, "a board with this serial");
    wait->add_flag("--bootloader", args->bootloader, "a board in its FX3 boot loader (product id 0x00f3)")->excludes(serial);
    wait->add_option("--timeout", args->timeoutSeconds, "give up after SECONDS (default 10, at most a day; -1 waits without limit)")
        ->check(waitingTime(LongestWait));
    wait->add_flag("--json", args->json, "the board found as one JSON object (port, bus, address, ids, serial, speed, access)");
    wait->footer("Exits 0 as soon as a matching board is present (at once if one is), 1 when the\n"
                 "time runs out.  No board is opened, claimed or reset: libusb hotplug events wake\n"
                 "the wait where libusb has them, else the bus is listed every 50 ms.\n\n"
                 "Examples:\n  mvtool wait --serial MV000002 --timeout 5\n  mvtool wait --bootloader && mvtool load-fw firmware.img");
    wait->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            const int product = args->bootloader ? DefaultBootLoaderProductId : tool.global.productId;
            const MvuMatch match{tool.global.vendorId, product, args->serial.empty() ? nullptr : args->serial.c_str(),
                                 nullptr};
            MvuBoard found{};
            const int result = MvuWaitForBoard(&match, milliseconds(args->timeoutSeconds), &found);
            if (result == MVU_ERROR)
                throw LibraryError(std::string("waiting: ") + MvuLastErrorText());
            if (result == MVU_TIMEOUT)
                throw LibraryError("no board with V:P " + usbIds(tool.global.vendorId, static_cast<uint16_t>(product)) +
                                   (args->serial.empty() ? "" : " and serial " + args->serial) + " within " +
                                   secondsText(args->timeoutSeconds) + " s");
            if (args->json)
                writeJson(out, placeJson(found));
            else if (!tool.global.quiet)
                out << placeLine(found) << "\n";
            warnIfSlow(found, "the board");
        };
    });
}

} // namespace mvtool
