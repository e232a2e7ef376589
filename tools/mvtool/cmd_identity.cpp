// list, info, set-user-id: the boards' identity records.
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include <morvane.h>

#include "board_access.h"
#include "board_choice.h"
#include "board_listing.h"
#include "commands.h"
#include "companion.h"
#include "json_output.h"
#include "library.h"
#include "numbers.h"
#include "shown_text.h"

namespace mvtool {

namespace {

// Shows the identity of one board or of every attached one, as text or JSON, and stores a new user
// id. list gathers Identity records first and formats them afterwards, so a failure on the way
// prints no partial table. A board that cannot be opened still gets a record, marked in use, and
// both output forms then leave out the fields that could not be read. info and set-user-id work on
// the one board the global options select.
std::string firmware(const Identity& board)
{
    return std::to_string(board.firmwareMajor) + "." + std::to_string(board.firmwareMinor);
}

Json json(const Identity& board, const std::optional<MvuBoard>& place, const std::string& cause = "",
          bool failed = false)
{
    Json object{{"index", board.index ? Json(*board.index) : Json()}, {"in_use", board.inUse}};
    object["port"] = place ? Json(place->port_path) : Json();
    object["speed_mbps"] = place ? Json(place->speed_mbps) : Json();
    if (failed) {
        object["serial"] = board.serial.empty() ? Json() : Json(board.serial);
        object["error"] = cause;
        return object;
    }
    if (board.inUse) {
        object["access"] = place ? Json(MvuAccessText(place->access)) : Json();
        object["cause"] = cause;
        return object;
    }
    object["serial"] = board.serial;
    object["firmware"] = firmware(board);
    object["derivate_id"] = board.derivateId;
    object["derivate_info"] = board.derivateInfo;
    object["user_id"] = board.userId;
    return object;
}

void printTable(std::ostream& out, const std::vector<Listed>& rows)
{
    char line[512];
    std::snprintf(line, sizeof line, "%-6s %-8s %-6s %-17s %-9s %-9s %-32s %s\n", "INDEX", "PORT", "SPEED", "SERIAL",
                  "FIRMWARE", "DERIVATE", "DERIVATE INFO", "USER ID");
    out << line;
    for (const Listed& row : rows) {
        const Identity& board = row.identity;
        const std::string index = board.index ? std::to_string(*board.index) : "-";
        const std::string port = row.place ? row.place->port_path : "-";
        const std::string speed = row.place ? speedText(row.place->speed_mbps) : "-";
        if (row.failed)
            std::snprintf(line, sizeof line, "%-6s %-8s %-6s %-17s failed: %s\n", index.c_str(), port.c_str(),
                          speed.c_str(), board.serial.empty() ? "-" : board.serial.c_str(), row.cause.c_str());
        else if (board.inUse)
            std::snprintf(line, sizeof line, "%-6s %-8s %-6s cannot be opened: %s\n", index.c_str(), port.c_str(),
                          speed.c_str(), row.cause.c_str());
        else
            std::snprintf(line, sizeof line, "%-6s %-8s %-6s %-17s %-9s %-9d %-32s %s\n", index.c_str(), port.c_str(),
                          speed.c_str(), shownText(board.serial).c_str(), firmware(board).c_str(), board.derivateId,
                          shownText(board.derivateInfo).c_str(), shownText(board.userId).c_str());
        out << line;
    }
}

// Boards waiting for firmware have other ids: their own section, with what
// to do.  They are numbered among themselves, as load-fw -d takes them.
void printBootLoaders(std::ostream& out, const GlobalOptions& options, const std::vector<MvuBoard>& loaders)
{
    if (loaders.empty())
        return;
    out << "\nBoot-loader boards (" << usbIds(options.vendorId, DefaultBootLoaderProductId)
        << "), waiting for firmware: mvtool load-fw IMAGE\n";
    char line[128];
    std::snprintf(line, sizeof line, "%-6s %-8s %s\n", "INDEX", "PORT", "SPEED");
    out << line;
    for (std::size_t i = 0; i < loaders.size(); ++i) {
        std::snprintf(line, sizeof line, "%-6zu %-8s %s\n", i, loaders[i].port_path, speedText(loaders[i].speed_mbps).c_str());
        out << line;
    }
}

void warnSlowBoards(const std::vector<Listed>& rows)
{
    for (const Listed& row : rows)
        if (row.place && !row.identity.inUse && !row.failed)
            warnIfSlow(*row.place, "board " + std::to_string(*row.identity.index));
}

// A board that failed while it was read: named on standard error.  The
// listing is incomplete, a partial failure: the rows go out all the same,
// then the status is 1.
void failIfIncomplete(const std::vector<Listed>& rows)
{
    std::size_t failed = 0;
    for (const Listed& row : rows)
        if (row.failed) {
            ++failed;
            std::cerr << "mvtool list: board " << *row.identity.index
                      << (row.place ? std::string(" (port ") + row.place->port_path + ")" : std::string()) << ": "
                      << row.cause << "\n";
        }
    if (failed > 0)
        throw LibraryError("listing boards: " + std::to_string(failed) + " of " + std::to_string(rows.size()) +
                           " board(s) could not be read (each named above); -v shows the library's lines, a "
                           "replug of the board may help");
}

} // namespace

void addIdentityCommands(CLI::App& app, Tool& tool)
{
    auto asJson = std::make_shared<bool>(false);
    auto watch = std::make_shared<bool>(false);

    auto* list = app.add_subcommand("list", "List every board with the ids: index, serial, firmware, derivate, user id");
    list->add_flag("--json", *asJson, "one JSON array of objects, for scripts");
    list->add_flag("--watch", *watch,
                   "no table: a line per arrival and departure of a device with the vendor id\n"
                   "(boot loaders too), the present ones first, until interrupted; JSON lines with --json.\n"
                   "Opens no board");
    list->footer("A board that cannot be opened is listed with the cause, found without touching it (no\n"
                 "permission on its device node, claimed by another process, gone) and what to do.\n"
                 "A board that fails while it is read (a request times out) is listed as failed with the\n"
                 "library's text, and named on standard error; the other boards are listed all the same\n"
                 "and the exit status is 1, as for any partial failure.\n"
                 "Boot-loader boards follow in a section of their own, numbered among themselves as\n"
                 "load-fw -d takes them; in JSON they are the objects with \"bootloader\": true, by port.\n\n"
                 "PORT is the board's place on the bus as sysfs names it (bus-port), SPEED its link\n"
                 "rate; a board on a link slower than SuperSpeed gets a warning on standard error.\n\n"
                 "Examples:\n  mvtool list\n  mvtool --vid 0x04b4 --pid 0x00f1 list --json\n  mvtool list --watch");
    list->callback([&tool, asJson, watch] {
        tool.run = [&tool, asJson, watch](std::ostream&) {
            if (*watch) {
                watchBoards(tool, *asJson);
                return;
            }
            const auto rows = listBoards(tool.global);
            const auto loaders = listPlaces(tool.global.vendorId, DefaultBootLoaderProductId);
            warnSlowBoards(rows);
            // Written as the result stream itself, so that a listing with a
            // board that failed still shows every row.
            std::ostream& results = *tool.stream;
            if (!*asJson) {
                printTable(results, rows);
                printBootLoaders(results, tool.global, loaders);
            } else {
                Json array = Json::array();
                for (const Listed& row : rows) {
                    array.push_back(json(row.identity, row.place, row.cause, row.failed));
                    array.back()["bootloader"] = false;
                }
                for (std::size_t i = 0; i < loaders.size(); ++i) {
                    array.push_back({{"index", i}, {"bootloader", true}});
                    array.back().update(placeJson(loaders[i]));
                }
                writeJson(results, array);
            }
            results << std::flush;
            failIfIncomplete(rows);
        };
    });

    auto* info = app.add_subcommand("info", "Identity of one board (-d)");
    info->add_flag("--json", *asJson, "one JSON object");
    info->footer("Examples:\n  mvtool info\n  mvtool -d serial=MV000002 info --json");
    info->callback([&tool, asJson] {
        tool.run = [&tool, asJson](std::ostream& out) {
            Library library(tool.global);
            const Identity board = readIdentity(*openSelectedBoard(library));
            const auto place = placeOfSerial(listPlaces(tool.global.vendorId, tool.global.productId), board.serial);
            if (place)
                warnIfSlow(*place, "board " + std::to_string(*board.index));
            if (*asJson) {
                writeJson(out, json(board, place));
                return;
            }
            out << "index          " << *board.index << "\n"
                << "port           " << (place ? place->port_path : "-") << "\n"
                << "speed          " << (place ? speedText(place->speed_mbps) : "-") << "\n"
                << "serial         " << shownText(board.serial) << "\n"
                << "firmware       " << firmware(board) << "\n"
                << "derivate id    " << board.derivateId << "\n"
                << "derivate info  " << shownText(board.derivateInfo) << "\n"
                << "user id        " << shownText(board.userId) << "\n";
        };
    });

    auto userId = std::make_shared<std::string>();
    auto* setUserId = app.add_subcommand("set-user-id", "Store a user id text (at most 63 bytes) on one board (-d)");
    setUserId->add_option("TEXT", *userId, "the new user id")->required();
    setUserId->footer("Example:\n  mvtool -d serial=MV000001 set-user-id \"bench rig 3\"");
    setUserId->callback([&tool, userId] {
        tool.run = [&tool, userId](std::ostream& out) {
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            check(MvSetUserId(board->handle(), userId->c_str()),
                  "setting the user id of board " + std::to_string(board->index()));
            if (!tool.global.quiet)
                out << "board " << board->index() << ": user id set to \"" << shownText(*userId) << "\"\n";
        };
    });
}

} // namespace mvtool
