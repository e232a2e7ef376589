#include "preload_check.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mvsim {

namespace {

// Both ends of a pipe, closed when it goes.
class Pipe {
public:
    Pipe()
    {
        if (::pipe(ends_) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    void closeEnd(int which)
    {
        if (ends_[which] >= 0)
            ::close(ends_[which]);
        ends_[which] = -1;
    }

private:
    int ends_[2] = {-1, -1};
};

[[noreturn]] void tryLoad(const std::string& library, int reasonFd)
{
    if (dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL))
        _exit(0);
    const char* reason = dlerror();
    if (reason && ::write(reasonFd, reason, std::strlen(reason)) < 0)
        _exit(2);
    _exit(1);
}

} // namespace

std::optional<std::string> preloadFailure(const std::string& library)
{
    Pipe reason;
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child == 0)
        tryLoad(library, reason.writeEnd());
    reason.closeEnd(1);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(reason.readEnd(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::nullopt;
    return text.empty() ? library + ": cannot be loaded" : text;
}

} // namespace mvsim
