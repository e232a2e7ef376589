// list, info, set-user-id: the boards' identity records.
#include <cstdio>
#include <memory>
#include <vector>

#include <morvane.h>

#include "board_choice.h"
#include "commands.h"
#include "json_output.h"
#include "library.h"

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

// A record in use yields just index and in_use, so scripts should test in_use before they ask for
// the other keys.
Json json(const Identity& board)
{
    // The index key is present even when no index is known; it then holds an empty Json value
    // instead of a number.
    Json object{{"index", board.index ? Json(*board.index) : Json()},
                          {"in_use", board.inUse}};
    if (!board.inUse) {
        object["serial"] = board.serial;
        object["firmware"] = firmware(board);
        object["derivate_id"] = board.derivateId;
        object["derivate_info"] = board.derivateInfo;
        object["user_id"] = board.userId;
    }
    return object;
}

void printTable(std::ostream& out, const std::vector<Identity>& boards)
{
    // Reused for each row; snprintf cuts a line at 255 characters rather than writing past the
    // buffer.
    char line[256];
    // The widths here and in the row format below must stay equal, or the headings no longer stand
    // over their columns. They are minimums: a longer text shifts the rest of its row.
    std::snprintf(line, sizeof line, "%-6s %-17s %-9s %-9s %-32s %s\n", "INDEX", "SERIAL", "FIRMWARE", "DERIVATE",
                  "DERIVATE INFO", "USER ID");
    out << line;
    for (const Identity& board : boards) {
        const std::string index = board.index ? std::to_string(*board.index) : "-";
        if (board.inUse)
            std::snprintf(line, sizeof line, "%-6s (in use: cannot be opened)\n", index.c_str());
        else
            std::snprintf(line, sizeof line, "%-6s %-17s %-9s %-9d %-32s %s\n", index.c_str(), board.serial.c_str(),
                          firmware(board).c_str(), board.derivateId, board.derivateInfo.c_str(), board.userId.c_str());
        out << line;
    }
}

Identity inUse(std::optional<int> index)
{
    Identity board;
    board.index = index;
    board.inUse = true;
    return board;
}

// Opens the enumerated boards one at a time; each Board is destroyed at the end of its pass,
// before the next is opened.
std::vector<Identity> listBoards(const GlobalOptions& options)
{
    Library library(options);
    const int count = library.enumerate();
    std::vector<Identity> boards;
    for (int index = 0; index < count; ++index) {
        // Declared outside the try block so that only the opening is guarded. A LibraryError from
        // readIdentity is not taken for a board in use but ends the listing.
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
    // Enumerated boards stand first, in index order, and those without an index last. With 3
    // attached and 2 enumerated, one such record is added; a difference of zero or less adds none.
    return boards;
}

} // namespace

void addIdentityCommands(CLI::App& app, Tool& tool)
{
    // One flag serves both list and info.
    auto asJson = std::make_shared<bool>(false);

    auto* list = app.add_subcommand("list", "List every board with the ids: index, serial, firmware, derivate, user id");
    list->add_flag("--json", *asJson, "one JSON array of objects, for scripts");
    list->footer("Boards that another program holds are listed as in use.\n\n"
                 "Examples:\n  mvtool list\n  mvtool --vid 0x04b4 --pid 0x00f1 list --json");
    list->callback([&tool, asJson] {
        tool.run = [&tool, asJson](std::ostream& out) {
            const auto boards = listBoards(tool.global);
            if (!*asJson) {
                printTable(out, boards);
                return;
            }
            // Starts as an array, so that a run without boards still prints an empty list.
            Json array = Json::array();
            for (const Identity& board : boards)
                array.push_back(json(board));
            writeJson(out, array);
        };
    });

    auto* info = app.add_subcommand("info", "Identity of one board (-d)");
    info->add_flag("--json", *asJson, "one JSON object");
    info->footer("Examples:\n  mvtool info\n  mvtool -d serial=MV000002 info --json");
    info->callback([&tool, asJson] {
        tool.run = [&tool, asJson](std::ostream& out) {
            Library library(tool.global);
            // The opened board is a temporary and is gone after this statement; the record is a
            // value of its own and stays usable for the output.
            const Identity board = readIdentity(*openSelectedBoard(library));
            if (*asJson) {
                writeJson(out, json(board));
                return;
            }
            out << "index          " << *board.index << "\n"
                << "serial         " << board.serial << "\n"
                << "firmware       " << firmware(board) << "\n"
                << "derivate id    " << board.derivateId << "\n"
                << "derivate info  " << board.derivateInfo << "\n"
                << "user id        " << board.userId << "\n";
        };
    });

    auto userId = std::make_shared<std::string>();
    auto* setUserId = app.add_subcommand("set-user-id", "Store a user id text (at most 63 bytes) on one board (-d)");
    // The option keeps a reference to the string, which lives on because the callback holds the
    // shared pointer.
    setUserId->add_option("TEXT", *userId, "the new user id")->required();
    setUserId->footer("Example:\n  mvtool -d serial=MV000001 set-user-id \"bench rig 3\"");
    setUserId->callback([&tool, userId] {
        tool.run = [&tool, userId](std::ostream& out) {
            Library library(tool.global);
            const auto board = openSelectedBoard(library);
            // The text is passed on without a length test here; whether it is accepted shows in
            // the result given to check.
            check(MvSetUserId(board->handle(), userId->c_str()),
                  "setting the user id of board " + std::to_string(board->index()));
            if (!tool.global.quiet)
                out << "board " << board->index() << ": user id set to \"" << *userId << "\"\n";
        };
    });
}

} // namespace mvtool
