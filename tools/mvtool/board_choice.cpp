#include "board_choice.h"

#include <algorithm>
#include <set>

#include "board_access.h"
#include "companion.h"
#include "numbers.h"
#include "shown_text.h"

namespace mvtool {

DeviceChoice parseDeviceChoice(const std::string& text)
{
    DeviceChoice choice;
    if (text.empty())
        return choice;
    // rfind with position 0 matches only at the start of the text, and 7 is the length of
    // "serial=". The prefix is tested before the number, so "serial=12" selects the serial 12 and
    // "12" selects the index 12.
    if (text.rfind("serial=", 0) == 0)
        choice.serial = text.substr(7);
    else if (const auto index = parseNumber(text, 0x7fffffff))
        choice.index = static_cast<int>(*index);
    else
        throw UsageError("'" + text + "' is neither an index nor serial=TEXT");
    return choice;
}

namespace {

// "0 (MV000001), 1 (MV000002), port 1-3: claimed by ...": what -d may name,
// and the boards it may not.
std::string choices(Library& library, int count, const std::vector<MvuBoard>& places)
{
    std::string text;
    std::set<std::string> opened;
    for (int index = 0; index < count; ++index) {
        std::string serial = "cannot be opened";
        try {
            serial = Board(library, index).serial();
            opened.insert(serial);
        } catch (const LibraryError&) {
            // Taken since the enumeration: listed without its serial.
        }
        text += (text.empty() ? "" : ", ") + std::to_string(index) + " (" + shownText(serial) + ")";
    }
    for (const MvuBoard& place : places)
        if (!opened.contains(place.serial))
            text += (text.empty() ? "" : ", ") + std::string("port ") + place.port_path + ": " + whyNotOpened(place);
    return text;
}

std::string noBoardText(const GlobalOptions& options)
{
    std::string text = "no board with ids " + usbIds(options.vendorId, options.productId) + " found";
    if (const auto loaders = listPlaces(options.vendorId, DefaultBootLoaderProductId).size(); loaders > 0)
        text += "; " + std::to_string(loaders) + " boot-loader board(s) " +
                usbIds(options.vendorId, DefaultBootLoaderProductId) +
                " wait for firmware: mvtool load-fw IMAGE";
    return text;
}

// "; port 1-2: claimed by ...": the boards the bus shows that the driver
// cannot open, found without opening any.
std::string refusedPlaces(const GlobalOptions& options)
{
    std::string text;
    for (const MvuBoard& place : listPlaces(options.vendorId, options.productId))
        if (place.access != MVU_ACCESS_USABLE)
            text += std::string(text.empty() ? "; " : ", ") + "port " + place.port_path + ": " + whyNotOpened(place);
    return text;
}

std::unique_ptr<Board> openBySerial(Library& library, int count, const std::string& wanted)
{
    std::string found;
    for (int index = 0; index < count; ++index) {
        auto board = std::make_unique<Board>(library, index);
        const std::string serial = board->serial();
        if (serial == wanted)
            return board;
        found += (found.empty() ? "" : ", ") + shownText(serial);
    }
    // The bus may show the board the driver could not open: then say why.
    for (const MvuBoard& place : listPlaces(library.options().vendorId, library.options().productId))
        if (place.serial == wanted)
            throw LibraryError("selecting the board with serial " + wanted + ": it is at port " + place.port_path +
                               " but cannot be opened: " + whyNotOpened(place));
    throw LibraryError("selecting the board with serial " + wanted + ": not found among " + std::to_string(count) +
                       " board(s)" + (found.empty() ? "" : " (" + found + ")"));
}

} // namespace

std::unique_ptr<Board> openSelectedBoard(Library& library)
{
    const GlobalOptions& options = library.options();
    const DeviceChoice choice = parseDeviceChoice(options.device);
    const int count = library.enumerate();
    if (choice.serial)
        return openBySerial(library, count, *choice.serial);
    if (choice.index) {
        if (*choice.index >= count)
            throw LibraryError("opening board " + std::to_string(*choice.index) + ": " + std::to_string(count) +
                               " board(s) found" + refusedPlaces(options));
        return std::make_unique<Board>(library, *choice.index);
    }
    // A board held elsewhere still counts: without it the list would shift.
    const auto places = listPlaces(options.vendorId, options.productId);
    const int attached = std::max(count, static_cast<int>(places.size()));
    if (attached > 1)
        throw UsageError(std::to_string(attached) + " boards with ids " + usbIds(options.vendorId, options.productId) +
                         ": choose one with -d INDEX or -d serial=TEXT: " + choices(library, count, places));
    if (attached == 0)
        throw LibraryError(noBoardText(options));
    if (count == 0)
        throw LibraryError("opening the board with ids " + usbIds(options.vendorId, options.productId) + " at port " +
                           places.front().port_path + ": " + whyNotOpened(places.front()));
    return std::make_unique<Board>(library, 0);
}

} // namespace mvtool
