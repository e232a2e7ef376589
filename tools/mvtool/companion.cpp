#include "companion.h"

#include <iostream>

#include "numbers.h"
#include "tool.h"

namespace mvtool {

std::vector<MvuBoard> listPlaces(int vendorId, int productId)
{
    int count = 0;
    if (MvuListBoards(vendorId, productId, nullptr, 0, &count) != MVU_OK)
        throw LibraryError(std::string("listing the bus: ") + MvuLastErrorText());
    std::vector<MvuBoard> places(static_cast<std::size_t>(count));
    // A board may arrive between the two calls: the second count is the one.
    if (MvuListBoards(vendorId, productId, places.data(), count, &count) != MVU_OK)
        throw LibraryError(std::string("listing the bus: ") + MvuLastErrorText());
    // If boards left between the calls, the unused tail is cut off; if some arrived, count may
    // exceed the array, which then keeps its size.
    places.resize(std::min(places.size(), static_cast<std::size_t>(count)));
    return places;
}

std::optional<MvuBoard> placeOfSerial(const std::vector<MvuBoard>& places, const std::string& serial)
{
    std::optional<MvuBoard> found;
    for (const MvuBoard& place : places) {
        if (serial != place.serial)
            continue;
        if (found)
            return std::nullopt; // two boards with one serial: no telling which is which
        found = place;
    }
    return found;
}

std::string ids(const MvuBoard& place)
{
    return usbIds(place.vendor_id, place.product_id);
}

Json placeJson(const MvuBoard& place)
{
    const std::string both = ids(place);
    return Json{{"port", place.port_path},         {"bus", place.bus},
                {"address", place.address},        {"vendor_id", both.substr(0, 4)},
                {"product_id", both.substr(5)},    {"serial", place.serial},
                {"speed_mbps", place.speed_mbps},  {"access", MvuAccessText(place.access)}};
}

std::string speedText(int mbps)
{
    return mbps > 0 ? std::to_string(mbps) + "M" : "?";
}

void warnIfSlow(const MvuBoard& place, const std::string& who)
{
    // An unknown speed (0 or less) gives no warning, and neither does 5000 or more; 480 does.
    if (place.speed_mbps <= 0 || place.speed_mbps >= 5000)
        return;
    std::cerr << "mvtool: warning: " << who << " (port " << place.port_path << ") runs at " << place.speed_mbps
              << " Mbit/s (" << (place.speed_mbps == 480 ? "High-Speed, USB 2.0" : "below High-Speed")
              << "), not SuperSpeed: expect about a tenth of the transfer rate; use a USB 3 port and cable\n";
}

Watch::Watch(int vendorId, int productId)
{
    // When this throws, the destructor does not run, so MvuWatchClose is called only for a watch
    // that was opened.
    if (MvuWatchOpen(vendorId, productId, &watcher_) != MVU_OK)
        throw LibraryError(std::string("watching the bus: ") + MvuLastErrorText());
}

Watch::~Watch()
{
    MvuWatchClose(watcher_);
}

std::optional<MvuEvent> Watch::next(int timeoutMs)
{
    MvuEvent event{};
    const int result = MvuWatchNext(watcher_, timeoutMs, &event);
    if (result == MVU_TIMEOUT)
        return std::nullopt;
    if (result != MVU_OK)
        throw LibraryError(std::string("watching the bus: ") + MvuLastErrorText());
    return event;
}

} // namespace mvtool
