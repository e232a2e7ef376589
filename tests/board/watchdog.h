// Ends the test process with a message when a guarded stretch of a test does
// not finish in time: a hang then fails the test with its reason, instead of
// waiting for CTest's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : what_(std::move(what)), thread_([this, limit] { watch(limit); })
    {
    }
    ~Watchdog()
    {
        {
            const std::scoped_lock lock(mutex_);
            finished_ = true;
        }
        woken_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex_);
        if (woken_.wait_for(lock, limit, [this] { return finished_; }))
            return;
        std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool finished_ = false;
    std::thread thread_;
};
