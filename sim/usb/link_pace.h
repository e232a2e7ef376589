// How long a board's bulk data takes on a bus of a given rate: transfers
// cross one after another, each taking its bytes / rate, so a board served
// faster than its bus still delivers at the bus's rate.
#pragma once

#include <chrono>
#include <cstddef>

namespace mvsim {

class LinkPace {
public:
    using Clock = std::chrono::steady_clock;

    // bytesPerSecond 0: no bus limit, every transfer has crossed at once.
    explicit LinkPace(double bytesPerSecond);

    bool limited() const { return bytesPerSecond_ > 0; }
    // When bytes that are ready at now have crossed, after everything before
    // them (both directions share the bus).  An idle bus saves up nothing.
    Clock::time_point carry(std::size_t bytes, Clock::time_point now);

private:
    double bytesPerSecond_;
    Clock::time_point idleFrom_{}; // when the bus has carried all it was given
};

} // namespace mvsim
