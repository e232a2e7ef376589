// The companion library (morvane-util.h) seen from the tool: listings and
// watches that open no board, their failures as LibraryError.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <morvane-util.h>

#include "json_output.h"

namespace mvtool {

// The boards with these ids, by bus and port (-1: any id).
std::vector<MvuBoard> listPlaces(int vendorId, int productId);

// The listed board with this serial; none when there is none or several.
std::optional<MvuBoard> placeOfSerial(const std::vector<MvuBoard>& places, const std::string& serial);

// "04b4:00f1"
std::string ids(const MvuBoard& place);
// A place as scripts get it: port, bus, address, ids, serial, speed, access.
Json placeJson(const MvuBoard& place);

// "5000M", as lsusb -t writes link rates; "?" when unknown.
std::string speedText(int mbps);

// A board on a link slower than SuperSpeed gets a warning line on standard
// error: who is how the tool names it ("board 0").
void warnIfSlow(const MvuBoard& place, const std::string& who);

// MvuWatchOpen .. MvuWatchClose.
class Watch {
public:
    Watch(int vendorId, int productId);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    // The next arrival or departure; none when timeoutMs (-1: no limit) passes first.
    std::optional<MvuEvent> next(int timeoutMs);

private:
    MvuWatcher* watcher_ = nullptr;
};

} // namespace mvtool
