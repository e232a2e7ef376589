#include "interruption.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace mvtool {

namespace {

constexpr int Watched[] = {SIGINT, SIGTERM};

std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

// The pipe the handler writes a byte to; both ends closed at exit.
class WakePipe {
public:
    WakePipe()
    {
        if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0)
            ends_[0] = ends_[1] = -1;
    }
    ~WakePipe()
    {
        for (const int end : ends_)
            if (end >= 0)
                ::close(end);
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    int reader() const { return ends_[0]; }
    int writer() const { return ends_[1]; }

private:
    int ends_[2];
};

WakePipe& wakePipe()
{
    static WakePipe pipe;
    return pipe;
}

// Read by the handler, which may not call anything that initialises.
std::atomic<int> wakeWriter{-1};

void note(int signal)
{
    const int saved = errno;
    noted.store(signal);
    const char byte = 1;
    if (const int fd = wakeWriter.load(); fd >= 0 && ::write(fd, &byte, 1) < 0) {
        // A full pipe is woken already.
    }
    errno = saved;
}

} // namespace

InterruptionWatch::InterruptionWatch()
{
    wakeWriter.store(wakePipe().writer());
    for (std::size_t i = 0; i < std::size(Watched); ++i) {
        sigaction(Watched[i], nullptr, &previous_[i]);
        if (previous_[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction noting = {};
        noting.sa_handler = note;
        sigemptyset(&noting.sa_mask);
        // Restarted calls keep the library's transfers as they are; the
        // handler serves once, so a second signal ends the tool.
        noting.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(Watched[i], &noting, nullptr);
    }
}

InterruptionWatch::~InterruptionWatch()
{
    for (std::size_t i = 0; i < std::size(Watched); ++i)
        sigaction(Watched[i], &previous_[i], nullptr);
}

int interruptingSignal()
{
    return noted.load();
}

int interruptionDescriptor()
{
    return wakePipe().reader();
}

std::string signalName(int signal)
{
    return std::string("SIG") + sigabbrev_np(signal);
}

Interrupted::Interrupted(int signal, const std::string& progress)
    : std::runtime_error("interrupted by " + signalName(signal) + ": " + progress), signal(signal)
{
}

} // namespace mvtool
