#include "brief_spin.h"

#include <time.h>

#include <algorithm>

namespace mvsim {
namespace {

int pollFor(std::span<pollfd> entries, BriefSpin::Clock::duration wait)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    const timespec limit{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    return ::ppoll(entries.data(), entries.size(), &limit, nullptr);
}

} // namespace

int BriefSpin::poll(std::span<pollfd> entries, int timeoutMicros)
{
    const auto start = Clock::now();
    const auto spinEnd = lastFound_ + window_;
    const bool limited = timeoutMicros >= 0;
    const auto deadline = start + std::chrono::microseconds(limited ? timeoutMicros : 0);
    int found = 0;
    for (auto now = start; found == 0 && now < spinEnd && (!limited || now < deadline); now = Clock::now())
        found = pollFor(entries, Clock::duration::zero());
    if (found == 0) {
        const auto now = Clock::now();
        found = limited ? pollFor(entries, std::max(deadline - now, Clock::duration::zero()))
                        : ::ppoll(entries.data(), entries.size(), nullptr, nullptr);
    }
    if (found > 0)
        lastFound_ = Clock::now();
    return found;
}

} // namespace mvsim
