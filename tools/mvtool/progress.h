// Progress of a long operation on standard error: a live bar with bytes,
// rate and time left on a terminal; on anything else (a pipe, a log file)
// plain lines, at most one every two seconds, and a last one when done.
// The last line's time is the one the command's result gives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdint>
#include <string>

namespace mvtool {

// Seconds since construction.
class Stopwatch {
public:
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
};

class Progress {
public:
    enum class Unit { Bytes, RoundTrips, Time };

    // total: units expected, 0 when unknown (then no bar and no time left).
    // shown false (-q) makes the object silent.
    Progress(std::string label, uint64_t total, bool shown, Unit unit = Unit::Bytes);
    // Without finish() (a failure on the way) a bar on a terminal is only
    // ended, not marked done.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void advance(uint64_t bytes);
    // Draws the last line, ", done" (or the ending given: "stopped" for work
    // a signal ended) after its figures, and returns the time it shows, which
    // seconds() keeps from then on: the figure a result line should give.
    double finish(const char* ending = "done");

    uint64_t done() const { return done_; }
    double seconds() const { return finished_ ? finalSeconds_ : stopwatch_.seconds(); }

private:
    using Clock = std::chrono::steady_clock;

    void draw(bool last);
    std::string figures() const;

    std::string label_;
    uint64_t total_;
    Unit unit_;
    uint64_t done_ = 0;
    bool shown_;
    bool terminal_;
    bool finished_ = false;
    const char* ending_ = "done";
    double finalSeconds_ = 0;
    bool drawn_any_ = false;
    Stopwatch stopwatch_;
    Clock::time_point drawn_ = Clock::now();
};

// A live elapsed-time line for one long call that reports nothing on its
// way (an FPGA configuration): a thread redraws it as Progress would.
class ElapsedLine {
public:
    ElapsedLine(std::string label, bool shown);
    ~ElapsedLine() = default; // the thread is stopped and joined first
    ElapsedLine(const ElapsedLine&) = delete;
    ElapsedLine& operator=(const ElapsedLine&) = delete;

    // Stops the thread and draws the last line; returns the time it shows.
    double finish();

private:
    Progress progress_;
    std::mutex mutex_; // between the thread's draws and finish()
    std::condition_variable_any wake_;
    std::jthread ticker_; // last: stopped before the rest is destroyed
};

// 1536 -> "1.5 KiB"
std::string byteCount(uint64_t bytes);
// "0.012 s (87.4 MB/s)"; below a millisecond a rate says nothing true, so
// only the time: "0.213 ms".
std::string timeAndRate(uint64_t bytes, double seconds);

} // namespace mvtool
