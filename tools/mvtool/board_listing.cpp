#include "board_listing.h"

#include <algorithm>
#include <memory>
#include <set>

#include "board_access.h"
#include "companion.h"

namespace mvtool {

namespace {

Listed notOpened(std::optional<int> index, std::optional<MvuBoard> place, std::string cause)
{
    Listed row{{}, std::move(place), std::move(cause)};
    row.identity.index = index;
    row.identity.inUse = true;
    return row;
}

// A board whose place is unknown (it failed before its serial was read) sits
// in bus order between the places of the boards listed before and after it.
// Where a stretch of such boards meets as many unclaimed places, they are
// those places; otherwise the places keep rows of their own.
void placeUnknown(std::vector<Listed>& rows, const std::vector<MvuBoard>& places, std::vector<bool>& claimed)
{
    const auto placeIndex = [&places](const MvuBoard& place) {
        for (std::size_t i = 0; i < places.size(); ++i)
            if (std::string(places[i].port_path) == place.port_path)
                return static_cast<long>(i);
        return -1L;
    };
    std::size_t row = 0;
    long before = -1;
    while (row < rows.size()) {
        if (rows[row].place) {
            before = placeIndex(*rows[row].place);
            ++row;
            continue;
        }
        std::size_t end = row;
        while (end < rows.size() && !rows[end].place)
            ++end;
        const long after = end < rows.size() ? placeIndex(*rows[end].place) : static_cast<long>(places.size());
        std::vector<std::size_t> free;
        for (long i = before + 1; i < after; ++i)
            if (i >= 0 && !claimed[static_cast<std::size_t>(i)])
                free.push_back(static_cast<std::size_t>(i));
        if (free.size() == end - row)
            for (std::size_t k = 0; k < free.size(); ++k) {
                rows[row + k].place = places[free[k]];
                claimed[free[k]] = true;
            }
        row = end;
    }
}

} // namespace

std::vector<Listed> listBoards(const GlobalOptions& options)
{
    Library library(options);
    const int count = library.enumerate();
    const auto places = listPlaces(options.vendorId, options.productId);
    std::vector<bool> claimed(places.size(), false);
    const auto claim = [&](const std::string& serial) -> std::optional<MvuBoard> {
        const auto place = placeOfSerial(places, serial);
        for (std::size_t i = 0; place && i < places.size(); ++i)
            if (std::string(places[i].port_path) == place->port_path)
                claimed[i] = true;
        return place;
    };
    std::vector<Listed> rows;
    for (int index = 0; index < count; ++index) {
        std::unique_ptr<Board> board;
        try {
            board = std::make_unique<Board>(library, index);
        } catch (const LibraryError& error) {
            // Taken since the enumeration, or refused: the open's text tells why.
            rows.push_back(notOpened(index, std::nullopt, error.what()));
            continue;
        }
        Identity identity;
        try {
            readIdentityInto(*board, identity);
        } catch (const LibraryError& error) {
            Listed row{identity, std::nullopt, error.what(), true};
            if (!identity.serial.empty())
                row.place = claim(identity.serial);
            rows.push_back(std::move(row));
            continue;
        }
        const auto place = claim(identity.serial);
        rows.push_back({std::move(identity), place, "", false});
    }
    placeUnknown(rows, places, claimed);
    // Those the enumeration left out, found where they sit, and why.
    for (std::size_t i = 0; i < places.size(); ++i)
        if (!claimed[i])
            rows.push_back(notOpened(std::nullopt, places[i], whyNotOpened(places[i])));
    return rows;
}

} // namespace mvtool
