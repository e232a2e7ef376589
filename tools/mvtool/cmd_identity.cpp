// list, info, set-user-id: the boards' identity records.
#include <cstdio>
#include <memory>
#include <vector>

#include <morvane.h>

#include "board_choice.h"
#include "commands.h"
#include "companion.h"
#include "json_output.h"
#include "library.h"

namespace mvtool {

namespace {

std::string firmware(const Identity& board)
{
    return std::to_string(board.firmwareMajor) + "." + std::to_string(board.firmwareMinor);
}

// Where a board sits, found by its serial in a listing that opens nothing.
std::optional<MvuBoard> placeOf(const Identity& board, const std::vector<MvuBoard>& places)
{
    return board.inUse ? std::nullopt : placeOfSerial(places, board.serial);
}

Json json(const Identity& board, const std::optional<MvuBoard>& place)
{
    Json object{{"index", board.index ? Json(*board.index) : Json()},
                          {"in_use", board.inUse}};
    object["port"] = place ? Json(place->port_path) : Json();
    object["speed_mbps"] = place ? Json(place->speed_mbps) : Json();
    if (!board.inUse) {
        object["serial"] = board.serial;
        object["firmware"] = firmware(board);
        object["derivate_id"] = board.derivateId;
        object["derivate_info"] = board.derivateInfo;
        object["user_id"] = board.userId;
    }
    return object;
}

void printTable(std::ostream& out, const std::vector<Identity>& boards, const std::vector<MvuBoard>& places)
{
    char line[320];
    std::snprintf(line, sizeof line, "%-6s %-8s %-6s %-17s %-9s %-9s %-32s %s\n", "INDEX", "PORT", "SPEED", "SERIAL",
                  "FIRMWARE", "DERIVATE", "DERIVATE INFO", "USER ID");
    out << line;
    for (const Identity& board : boards) {
        const std::string index = board.index ? std::to_string(*board.index) : "-";
        const auto place = placeOf(board, places);
        const std::string port = place ? place->port_path : "-";
        const std::string speed = place ? speedText(place->speed_mbps) : "-";
        if (board.inUse)
            std::snprintf(line, sizeof line, "%-6s %-8s %-6s (in use: cannot be opened)\n", index.c_str(), port.c_str(),
                          speed.c_str());
        else
            std::snprintf(line, sizeof line, "%-6s %-8s %-6s %-17s %-9s %-9d %-32s %s\n", index.c_str(), port.c_str(),
                          speed.c_str(), board.serial.c_str(), firmware(board).c_str(), board.derivateId,
                          board.derivateInfo.c_str(), board.userId.c_str());
        out << line;
    }
}

void warnSlowBoards(const std::vector<Identity>& boards, const std::vector<MvuBoard>& places)
{
    for (const Identity& board : boards)
        if (const auto place = placeOf(board, places))
            warnIfSlow(*place, "board " + (board.index ? std::to_string(*board.index) : board.serial));
}

Identity inUse(std::optional<int> index)
{
    Identity board;
    board.index = index;
    board.inUse = true;
    return board;
}

std::vector<Identity> listBoards(const GlobalOptions& options)
{
    Library library(options);
    const int count = library.enumerate();
    std::vector<Identity> boards;
    for (int index = 0; index < count; ++index) {
        std::unique_ptr<Board> board;
        try {
            board = std::make_unique<Board>(library, index);
        } catch (const LibraryError&) {
            // Taken since the enumeration, by another program.
            boards.push_back(inUse(index));
            continue;
        }
        boards.push_back(readIdentity(*board));
    }
    // Those the enumeration left out could not be opened either.
    for (int extra = attachedBoards(options.vendorId, options.productId) - count; extra > 0; --extra)
        boards.push_back(inUse(std::nullopt));
    return boards;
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
    list->footer("Boards that another program holds are listed as in use.\n\n"
                 "PORT is the board's place on the bus as sysfs names it (bus-port), SPEED its link\n"
                 "rate; a board on a link slower than SuperSpeed gets a warning on standard error.\n\n"
                 "Examples:\n  mvtool list\n  mvtool --vid 0x04b4 --pid 0x00f1 list --json\n  mvtool list --watch");
    list->callback([&tool, asJson, watch] {
        tool.run = [&tool, asJson, watch](std::ostream& out) {
            if (*watch) {
                watchBoards(tool, *asJson);
                return;
            }
            const auto boards = listBoards(tool.global);
            const auto places = listPlaces(tool.global.vendorId, tool.global.productId);
            warnSlowBoards(boards, places);
            if (!*asJson) {
                printTable(out, boards, places);
                return;
            }
            Json array = Json::array();
            for (const Identity& board : boards)
                array.push_back(json(board, placeOf(board, places)));
            writeJson(out, array);
        };
    });

    auto* info = app.add_subcommand("info", "Identity of one board (-d)");
    info->add_flag("--json", *asJson, "one JSON object");
    info->footer("Examples:\n  mvtool info\n  mvtool -d serial=MV000002 info --json");
    info->callback([&tool, asJson] {
        tool.run = [&tool, asJson](std::ostream& out) {
            Library library(tool.global);
            const Identity board = readIdentity(*openSelectedBoard(library));
            const auto place = placeOf(board, listPlaces(tool.global.vendorId, tool.global.productId));
            if (place)
                warnIfSlow(*place, "board " + std::to_string(*board.index));
            if (*asJson) {
                writeJson(out, json(board, place));
                return;
            }
            out << "index          " << *board.index << "\n"
                << "port           " << (place ? place->port_path : "-") << "\n"
                << "speed          " << (place ? speedText(place->speed_mbps) : "-") << "\n"
                << "serial         " << board.serial << "\n"
                << "firmware       " << firmware(board) << "\n"
                << "derivate id    " << board.derivateId << "\n"
                << "derivate info  " << board.derivateInfo << "\n"
                << "user id        " << board.userId << "\n";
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
                out << "board " << board->index() << ": user id set to \"" << *userId << "\"\n";
        };
    });
}

} // namespace mvtool
