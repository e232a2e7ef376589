#include "link_pace.h"

#include <algorithm>

namespace mvsim {

LinkPace::LinkPace(double bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

LinkPace::Clock::time_point LinkPace::carry(std::size_t bytes, Clock::time_point now)
{
    if (!limited())
        return now;
    const std::chrono::duration<double> crossing(static_cast<double>(bytes) / bytesPerSecond_);
    const bool busy = now <= idleFrom_ + HostTurnaround;
    idleFrom_ = (busy ? idleFrom_ : now) + std::chrono::duration_cast<Clock::duration>(crossing);
    return std::max(idleFrom_, now);
}

} // namespace mvsim
