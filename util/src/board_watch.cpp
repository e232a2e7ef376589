#include "board_watch.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "usb_session.h"

namespace mvu {
namespace {

// How often the bus is listed when nothing wakes the watch earlier.
constexpr auto PollInterval = std::chrono::milliseconds(50);

// One device on the bus: its place and its address (a new one after every arrival).
bool sameDevice(const MvuBoard& a, const MvuBoard& b)
{
    return a.bus == b.bus && a.address == b.address && std::strcmp(a.port_path, b.port_path) == 0;
}

} // namespace

BoardWatch::BoardWatch(const IdFilter& filter) : filter_(filter)
{
    hotplug_ = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
    if (hotplug_) {
        if (const int result = libusb_init(&context_); result < 0)
            throw usbFailure("libusb_init failed", result);
        const auto events = static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
        // Without it, the device list is still right: it is only woken later.
        hotplug_ = libusb_hotplug_register_callback(context_, events, LIBUSB_HOTPLUG_NO_FLAGS,
                                                    LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                                    LIBUSB_HOTPLUG_MATCH_ANY, &BoardWatch::onHotplug, this,
                                                    &callback_) == LIBUSB_SUCCESS;
        if (!hotplug_) {
            libusb_exit(context_);
            context_ = nullptr;
        }
    }
    compare(listNow());
}

BoardWatch::~BoardWatch()
{
    if (context_) {
        libusb_hotplug_deregister_callback(context_, callback_);
        libusb_exit(context_);
    }
}

int BoardWatch::onHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* self)
{
    static_cast<BoardWatch*>(self)->woken_ = true;
    return 0; // stay registered
}

// With hotplug the watch's own context keeps its device list current;
// without, a new context reads the bus afresh.
std::vector<MvuBoard> BoardWatch::listNow()
{
    if (context_)
        return listBoards(context_, filter_);
    UsbSession session;
    return listBoards(session.context(), filter_);
}

void BoardWatch::compare(std::vector<MvuBoard> now)
{
    for (const MvuBoard& old : known_)
        if (std::ranges::none_of(now, [&](const MvuBoard& b) { return sameDevice(b, old); })) {
            MvuBoard gone = old;
            gone.access = MVU_ACCESS_GONE;
            events_.push_back({false, gone});
        }
    for (MvuBoard& board : now) {
        const auto seen = std::ranges::find_if(known_, [&](const MvuBoard& b) { return sameDevice(b, board); });
        if (seen == known_.end())
            events_.push_back({true, board});
        else if (board.access == MVU_ACCESS_GONE)
            // Its sysfs entry went before libusb heard of the departure (the
            // kernel's order): its serial is no longer there to read, so the
            // departure reports it as it was last seen on the bus.
            board = *seen;
    }
    known_ = std::move(now);
}

void BoardWatch::pause(Clock::duration longest)
{
    const auto wait = std::min<Clock::duration>(longest, PollInterval);
    if (!context_) {
        std::this_thread::sleep_for(wait);
        return;
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    woken_ = false;
    libusb_handle_events_timeout_completed(context_, &tv, nullptr);
}

std::optional<BoardEvent> BoardWatch::next(Clock::time_point deadline)
{
    while (events_.empty()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return std::nullopt;
        pause(deadline - now);
        compare(listNow());
    }
    BoardEvent event = events_.front();
    events_.pop_front();
    return event;
}

} // namespace mvu
