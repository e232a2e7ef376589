// Waiting for a busy client's next ioctl without going to sleep at once.
//
// A program that drives a board sends its ioctls a few microseconds apart;
// a server thread that sleeps between them must be woken for every one, on
// another CPU, which costs far more than the ioctl itself.  So after each
// wake-up the thread keeps looking (poll without sleeping) for a short
// while before it sleeps; a board nobody uses sleeps as before.
#pragma once

#include <poll.h>

#include <chrono>
#include <span>

namespace mvsim {

class BriefSpin {
public:
    using Clock = std::chrono::steady_clock;

    explicit BriefSpin(std::chrono::microseconds window) : window_(window) {}

    // ppoll(entries, timeout; timeoutMicros < 0 waits without limit): looks
    // without sleeping until window has passed since the last time it found
    // something (or the timeout, if sooner), then sleeps.
    int poll(std::span<pollfd> entries, int timeoutMicros);

private:
    std::chrono::microseconds window_;
    Clock::time_point lastFound_{};
};

} // namespace mvsim
