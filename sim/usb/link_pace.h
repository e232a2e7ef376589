// How long a board's bulk data takes on a bus of a given rate: transfers
// cross one after another, each taking its bytes / rate, so a board served
// faster than its bus still delivers at the bus's rate.
//
// The pace is a schedule, not a delay added to each transfer: while the host
// keeps the bus busy, each transfer's deadline is where the one before ended
// plus its own crossing time, however long the emulation and the host took
// to hand it over (a real host spends that time while the bus still carries
// the last transfer).  So a program that keeps up gets the rate itself,
// whatever the emulation costs.  A pause longer than HostTurnaround leaves
// the bus idle, and an idle bus saves up nothing.
#pragma once

#include <chrono>
#include <cstddef>

namespace mvsim {

class LinkPace {
public:
    using Clock = std::chrono::steady_clock;

    // The longest time between two transfers that still counts as the host
    // keeping the bus busy.
    static constexpr std::chrono::microseconds HostTurnaround{2000};

    // bytesPerSecond 0: no bus limit, every transfer has crossed at once.
    explicit LinkPace(double bytesPerSecond);

    bool limited() const { return bytesPerSecond_ > 0; }
    // When bytes that are ready at now have crossed, after everything before
    // them (both directions share the bus); never before now.
    Clock::time_point carry(std::size_t bytes, Clock::time_point now);

private:
    double bytesPerSecond_;
    Clock::time_point idleFrom_{}; // when the bus has carried all it was given, by the schedule
};

} // namespace mvsim
