#include "wake_timer.h"

namespace mvsim::replay {

WakeTimer::WakeTimer() : thread_([this](std::stop_token stop) { run(stop); }) {}

WakeTimer::~WakeTimer() = default;

void WakeTimer::setWake(std::function<void()> wake)
{
    std::scoped_lock lock(mutex_);
    wake_ = std::move(wake);
}

void WakeTimer::wakeAt(Clock::time_point when)
{
    {
        std::scoped_lock lock(mutex_);
        due_.insert(when);
    }
    changed_.notify_all();
}

void WakeTimer::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (due_.empty()) {
            changed_.wait(lock, stop, [this] { return !due_.empty(); });
            continue;
        }
        const auto next = *due_.begin();
        if (changed_.wait_until(lock, stop, next, [this, next] { return *due_.begin() < next; }))
            continue;
        if (Clock::now() < next)
            continue;
        due_.erase(due_.begin());
        // Called unlocked: the wake reaches the bus, which may ask the board at once.
        auto wake = wake_;
        lock.unlock();
        if (wake)
            wake();
        lock.lock();
    }
}

} // namespace mvsim::replay
