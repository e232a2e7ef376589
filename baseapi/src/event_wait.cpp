#include "event_wait.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mv {
namespace {

// As long as libusb's own synchronous calls let one round of event handling
// take; transfers' time-outs end it sooner.
constexpr timeval HandlingRound{60, 0};
// A caller that libusb's own synchronous calls (which do not hand over)
// left without an event handler looks again after this long.
constexpr std::chrono::milliseconds Recheck{2};

// The callers waiting for another's event handling, and how many times a
// caller has given the event lock up.  Taken after libusb's event-waiter
// lock (callbacks run under it), never before.
std::mutex registryMutex;
std::vector<Completion*> waiters;
uint64_t handOvers = 0;

// A waiting caller in waiters, under registryMutex, on every way out (a
// cancelled thread unwinds out of the wait with the mutex held again).
class Registration {
public:
    explicit Registration(Completion& completion) : completion_(completion) { waiters.push_back(&completion_); }
    ~Registration() { waiters.erase(std::find(waiters.begin(), waiters.end(), &completion_)); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    Completion& completion_;
};

// Holding the event lock: handles events until done, unless another thread
// needs the lock (a device being closed).
int handleUntil(libusb_context* context, const Completion& completion)
{
    while (!completion.done()) {
        if (!libusb_event_handling_ok(context))
            return 0;
        timeval round = HandlingRound;
        const int result = libusb_handle_events_locked(context, &round);
        if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED)
            return result;
    }
    return 0;
}

// The event lock was given up: one caller still waiting takes it over.
void handOver()
{
    std::scoped_lock lock(registryMutex);
    ++handOvers;
    const auto next = std::find_if(waiters.begin(), waiters.end(), [](const Completion* c) { return !c->done(); });
    if (next != waiters.end())
        (*next)->handOver();
}

// libusb's event lock if it is free, given up and handed over on every way
// out.
class EventLock {
public:
    explicit EventLock(libusb_context* context) : context_(context), held_(libusb_try_lock_events(context) == 0) {}
    ~EventLock()
    {
        if (!held_)
            return;
        libusb_unlock_events(context_);
        handOver();
    }
    EventLock(const EventLock&) = delete;
    EventLock& operator=(const EventLock&) = delete;
    bool held() const { return held_; }

private:
    libusb_context* context_;
    bool held_;
};

} // namespace

void Completion::signal()
{
    // Under the registry's lock, so that the caller cannot be gone before
    // the notification has reached it.
    std::scoped_lock lock(registryMutex);
    done_.store(true, std::memory_order_release);
    woken_.notify_one();
}

int waitForEvents(libusb_context* context, Completion& completion)
{
    while (!completion.done()) {
        uint64_t seen;
        {
            std::scoped_lock lock(registryMutex);
            seen = handOvers;
        }
        {
            const EventLock events(context);
            if (events.held()) {
                const int result = handleUntil(context, completion);
                if (result < 0)
                    return result;
                continue;
            }
        }
        // Another caller handles events: it completes this transfer, or
        // hands the lock over.  Either wakes this caller; a hand-over since
        // seen means the lock may be free already.
        std::unique_lock lock(registryMutex);
        const Registration registered(completion);
        completion.woken_.wait_for(lock, Recheck,
                                   [&] { return completion.done() || handOvers != seen; });
    }
    // The callback may still be inside signal(), which holds the registry's
    // lock: once it is free, the caller may free the completion.
    std::scoped_lock settled(registryMutex);
    return 0;
}

} // namespace mv
