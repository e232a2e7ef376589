// Calls a wake function at the times asked for, on a thread of its own: a
// replay with recorded latencies tells the bus when a held answer is due.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace mvsim::replay {

class WakeTimer {
public:
    using Clock = std::chrono::steady_clock;
    WakeTimer();
    ~WakeTimer();
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    void setWake(std::function<void()> wake);
    void wakeAt(Clock::time_point when);

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::function<void()> wake_;
    std::set<Clock::time_point> due_;
    std::jthread thread_; // last: it stops before the members above go
};

} // namespace mvsim::replay
