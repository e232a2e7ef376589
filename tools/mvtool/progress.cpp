#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace mvtool {

namespace {

constexpr int BarWidth = 30;

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string clockTime(double seconds)
{
    // Rounds to the nearest second; minutes are not carried into hours: 89.6 gives "1:30", 3700
    // gives "61:40".
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

std::string byteCount(uint64_t bytes)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Stops at the last unit, so larger counts stay in TiB.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    if (unit == 0)
        return std::to_string(bytes) + " B";
    return formatted("%.1f", value) + " " + units[unit];
}

std::string timeAndRate(uint64_t bytes, double seconds)
{
    if (seconds < 1e-3)
        return formatted("%.3f ms", seconds * 1e3);
    return formatted("%.3f s", seconds) + " (" + formatted("%.1f", static_cast<double>(bytes) / seconds / 1e6) + " MB/s)";
}

Progress::Progress(std::string label, uint64_t total, bool shown, Unit unit)
    : label_(std::move(label)), total_(total), unit_(unit), shown_(shown), terminal_(isatty(STDERR_FILENO) == 1)
{
}

Progress::~Progress()
{
    // Moves past the unfinished bar, which has no newline yet, so that the next message starts on
    // its own line.
    if (!finished_ && drawn_any_ && terminal_)
        std::fputc('\n', stderr);
}

void Progress::advance(uint64_t bytes)
{
    done_ += bytes;
    const auto now = Clock::now();
    // A terminal is redrawn ten times a second, a log gets a line every two.
    const auto interval = terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(2000);
    // drawn_ starts at construction, so an operation shorter than one interval shows only its last
    // line.
    if (now - drawn_ >= interval) {
        drawn_ = now;
        draw(false);
    }
}

double Progress::finish(const char* ending)
{
    if (!finished_) {
        finalSeconds_ = stopwatch_.seconds();
        finished_ = true;
        ending_ = ending;
        draw(true);
    }
    return finalSeconds_;
}

std::string Progress::figures() const
{
    const double elapsed = seconds();
    const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
    if (unit_ == Unit::Time)
        return formatted(finished_ ? "%.3f s" : "%.1f s", elapsed);
    const auto amount = [this](uint64_t count) {
        return unit_ == Unit::Bytes ? byteCount(count) : std::to_string(count) + " round trips";
    };
    std::string text = amount(done_);
    if (total_ > 0)
        text += " / " + amount(total_);
    text += unit_ == Unit::Bytes ? "  " + formatted("%.1f", rate / 1e6) + " MB/s" : "  " + formatted("%.0f", rate) + "/s";
    // done_ may pass total_, and the unsigned difference would then wrap, hence the comparison.
    // With 25 of 100 MB done in 5 s, the rate is 5 MB/s and the ETA 0:15.
    if (total_ > 0 && done_ < total_ && rate > 0)
        text += "  ETA " + clockTime(static_cast<double>(total_ - done_) / rate);
    else
        text += "  " + formatted(finished_ ? "%.3f s" : "%.1f s", elapsed); // the last, as the result gives it
    return text;
}

void Progress::draw(bool last)
{
    if (!shown_)
        return;
    drawn_any_ = true;
    if (!terminal_) {
        std::fprintf(stderr, "%s: %s%s%s\n", label_.c_str(), figures().c_str(), last ? ", " : "", last ? ending_ : "");
        return;
    }
    std::string bar;
    if (total_ > 0) {
        const auto filled = static_cast<int>(BarWidth * std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)));
        bar = "[" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(BarWidth - filled), '-') + "] ";
    }
    // \r and erase-to-end keep the bar on one line; the last draw ends it.
    std::fprintf(stderr, "\r\033[K%s %s%s%s", label_.c_str(), bar.c_str(), figures().c_str(), last ? "\n" : "");
    std::fflush(stderr);
}

ElapsedLine::ElapsedLine(std::string label, bool shown)
    : progress_(std::move(label), 0, shown, Progress::Unit::Time),
      ticker_([this](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          while (!stop.stop_requested()) {
              // The predicate is constantly false, so the wait ends only on the timeout or a stop
              // request, which wakes it at once.
              wake_.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
              if (!stop.stop_requested())
                  progress_.advance(0);
          }
      })
{
}

double ElapsedLine::finish()
{
    // The thread has to be joined before progress_ is touched, because Progress has no locking of
    // its own. On a second call there is nothing left to join.
    ticker_.request_stop();
    if (ticker_.joinable())
        ticker_.join();
    return progress_.finish();
}

} // namespace mvtool
