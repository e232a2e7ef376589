// The C interface of libmorvane-util-1.0.so.
#include "morvane-util.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <stdexcept>
#include <thread>

#include "board_listing.h"
#include "board_watch.h"
#include "firmware_load.h"
#include "last_error.h"
#include "sysfs_view.h"
#include "usb_session.h"

namespace {

// Rejects bad ids before they reach IdFilter, which takes any negative value as a wildcard: -2
// throws here instead of matching every device.
mvu::IdFilter idFilter(int vendorId, int productId)
{
    if (vendorId < -1 || vendorId > 0xffff || productId < -1 || productId > 0xffff)
        throw std::invalid_argument("vendor and product ids must be 0..0xffff, or -1 for any");
    return {vendorId, productId};
}

// Turns a relative timeout into a fixed point in time, so a caller that loops over several events
// shares one limit among them.
mvu::BoardWatch::Clock::time_point deadlineAfter(int timeoutMs)
{
    if (timeoutMs < -1)
        throw std::invalid_argument("timeout_ms must be -1 (no limit) or more");
    if (timeoutMs == -1)
        return mvu::BoardWatch::Clock::time_point::max();
    return mvu::BoardWatch::Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// A NULL field matches any board; an empty string is still compared, so serial "" matches just the
// boards whose serial is empty.
bool matches(const MvuMatch& match, const MvuBoard& board)
{
    return (!match.serial || std::string_view(board.serial) == match.serial) &&
           (!match.port_path || std::string_view(board.port_path) == match.port_path);
}

// An arrival can be told before its device node is there (libusb without
// udev hears the kernel's event before udev has made the node): a board
// that arrived is given a moment for its node before it counts as gone.
MvuBoard settled(MvuBoard board, mvu::BoardWatch::Clock::time_point deadline)
{
    using Clock = mvu::BoardWatch::Clock;
    const auto limit = std::min(deadline, Clock::now() + std::chrono::seconds(1));
    while (board.access == MVU_ACCESS_GONE && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        board.access = mvu::accessState(board.port_path, board.bus, board.address);
    }
    return board;
}

} // namespace

struct MvuWatcher {
    explicit MvuWatcher(const mvu::IdFilter& filter) : watch(filter) {}
    mvu::BoardWatch watch;
};

extern "C" {

int MvuWaitForBoard(const MvuMatch* match, int timeout_ms, MvuBoard* found)
{
    return mvu::guarded([&] {
        if (!match)
            throw std::invalid_argument("MvuWaitForBoard: match is NULL");
        const auto deadline = deadlineAfter(timeout_ms);
        mvu::BoardWatch watch(idFilter(match->vendor_id, match->product_id));
        while (const auto event = watch.next(deadline)) {
            if (event->arrived && matches(*match, event->board)) {
                if (found)
                    *found = settled(event->board, deadline);
                return MVU_OK;
            }
        }
        return MVU_TIMEOUT;
    });
}

int MvuWatchOpen(int vendor_id, int product_id, MvuWatcher** watcher)
{
    return mvu::guarded([&] {
        if (!watcher)
            throw std::invalid_argument("MvuWatchOpen: watcher is NULL");
        *watcher = nullptr;
        // If construction throws, *watcher stays NULL from the line above and nothing leaks.
        auto made = std::make_unique<MvuWatcher>(idFilter(vendor_id, product_id));
        *watcher = made.release(); // owned by the caller until MvuWatchClose
        return MVU_OK;
    });
}

// Hands out one event per call; further changes found by the same listing stay queued in the
// watcher for later calls. On a timeout or an error *event is left untouched.
int MvuWatchNext(MvuWatcher* watcher, int timeout_ms, MvuEvent* event)
{
    return mvu::guarded([&] {
        if (!watcher || !event)
            throw std::invalid_argument("MvuWatchNext: watcher or event is NULL");
        const auto next = watcher->watch.next(deadlineAfter(timeout_ms));
        if (!next)
            return MVU_TIMEOUT;
        event->arrived = next->arrived ? 1 : 0;
        event->board = next->board;
        return MVU_OK;
    });
}

// NULL is accepted and does nothing. Not run through guarded, so the thread's last error text
// survives the close.
void MvuWatchClose(MvuWatcher* watcher)
{
    std::unique_ptr<MvuWatcher> owned(watcher);
}

int MvuLoadFirmware(int loader_vendor_id, int loader_product_id, int index, const char* path, int firmware_vendor_id,
                    int firmware_product_id, int timeout_ms, MvuBoard* back)
{
    return MvuLoadFirmwareWithFlags(loader_vendor_id, loader_product_id, index, path, firmware_vendor_id,
                                    firmware_product_id, timeout_ms, 0, back);
}

int MvuLoadFirmwareWithFlags(int loader_vendor_id, int loader_product_id, int index, const char* path,
                             int firmware_vendor_id, int firmware_product_id, int timeout_ms, unsigned flags,
                             MvuBoard* back)
{
    return mvu::guarded([&] {
        if (!path)
            throw std::invalid_argument("MvuLoadFirmware: path is NULL");
        if ((flags & ~MVU_FIRMWARE_FORCE) != 0)
            throw std::invalid_argument("MvuLoadFirmwareWithFlags: flags other than MVU_FIRMWARE_FORCE");
        deadlineAfter(timeout_ms); // checks the value
        mvu::FirmwareLoad load{idFilter(loader_vendor_id, loader_product_id), index, path,
                               idFilter(firmware_vendor_id, firmware_product_id), timeout_ms,
                               (flags & MVU_FIRMWARE_FORCE) == 0};
        try {
            const MvuBoard board = mvu::loadFirmware(load);
            if (back)
                *back = board;
        } catch (const mvu::NotBack& late) {
            mvu::setLastError(late.what());
            return MVU_TIMEOUT;
        }
        return MVU_OK;
    });
}

// *count is the number found, not the number copied: with 5 boards and capacity 3, 3 are copied
// and *count is 5. Capacity 0 with boards NULL therefore asks for the count alone.
int MvuListBoards(int vendor_id, int product_id, MvuBoard* boards, int capacity, int* count)
{
    return mvu::guarded([&] {
        if (!count || capacity < 0 || (capacity > 0 && !boards))
            throw std::invalid_argument("MvuListBoards: count is NULL, or boards is NULL with a capacity");
        const auto filter = idFilter(vendor_id, product_id);
        mvu::UsbSession session;
        const auto found = mvu::listBoards(session.context(), filter);
        std::copy_n(found.begin(), std::min<std::size_t>(found.size(), static_cast<std::size_t>(capacity)), boards);
        *count = static_cast<int>(found.size());
        return MVU_OK;
    });
}

const char* MvuAccessText(MvuAccess access)
{
    switch (access) {
    case MVU_ACCESS_USABLE: return "usable";
    case MVU_ACCESS_NO_PERMISSION: return "no permission";
    case MVU_ACCESS_CLAIMED: return "claimed by another process";
    case MVU_ACCESS_GONE: return "gone";
    }
    // Reached by a value outside the enumerators, which a C caller can pass.
    return "unknown";
}

// The text belongs to the calling thread, and its next guarded call clears it, so copy it to keep
// it.
const char* MvuLastErrorText(void)
{
    return mvu::lastError();
}

} // extern "C"
