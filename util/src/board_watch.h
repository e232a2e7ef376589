// Arrivals and departures of the devices with some ids, found by comparing
// listings: woken by libusb hotplug where libusb has it, by polling else.
#pragma once

#include <libusb.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "board_listing.h"
#include "morvane-util.h"

namespace mvu {

struct BoardEvent {
    bool arrived;
    MvuBoard board; // a departed board as last seen, access MVU_ACCESS_GONE
};

class BoardWatch {
public:
    using Clock = std::chrono::steady_clock;

    // The boards present now come first, as arrivals.
    explicit BoardWatch(const IdFilter& filter);
    ~BoardWatch();
    BoardWatch(const BoardWatch&) = delete;
    BoardWatch& operator=(const BoardWatch&) = delete;

    // The next event, or none when the deadline passes first.
    std::optional<BoardEvent> next(Clock::time_point deadline);

private:
    static int onHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* self);
    std::vector<MvuBoard> listNow();
    void compare(std::vector<MvuBoard> now);
    void pause(Clock::duration longest);

    IdFilter filter_;
    libusb_context* context_ = nullptr;
    bool hotplug_ = false;
    libusb_hotplug_callback_handle callback_{};
    bool woken_ = false;
    std::vector<MvuBoard> known_;
    std::deque<BoardEvent> events_;
};

} // namespace mvu
