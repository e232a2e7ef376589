/*
 * Queues transfers by one stored time, the end of the last one: at 1000 bytes/s, 500 bytes ready
 * at 0 s and 500 more at 0.1 s have crossed at 0.5 s and 1.0 s.
 */
#include "link_pace.h"

#include <algorithm>

namespace mvsim {

LinkPace::LinkPace(double bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

LinkPace::Clock::time_point LinkPace::carry(std::size_t bytes, Clock::time_point now)
{
    if (!limited())
        return now;
    const std::chrono::duration<double> crossing(static_cast<double>(bytes) / bytesPerSecond_);
    idleFrom_ = std::max(now, idleFrom_) + std::chrono::duration_cast<Clock::duration>(crossing);
    return idleFrom_;
}

} // namespace mvsim
