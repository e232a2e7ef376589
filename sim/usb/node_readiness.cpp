#include "node_readiness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mvsim {

std::unique_ptr<NodeReadiness> NodeReadiness::makeFifo(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::unlink(path.c_str()) != 0)
        return nullptr;
    if (::mkfifo(path.c_str(), st.st_mode & 07777) != 0)
        return nullptr;
    // O_RDWR: opening never waits for a peer, and the FIFO stays alive.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // As small as the kernel allows (a page): a single write fills it, a
    // single read drains it.
    const int capacity = fcntl(fd, F_SETPIPE_SZ, 4096);
    if (capacity <= 0) {
        ::close(fd);
        return nullptr;
    }
    auto readiness = std::make_unique<NodeReadiness>(fd, static_cast<std::size_t>(capacity));
    readiness->set(false);
    return readiness;
}

NodeReadiness::NodeReadiness(int fifoFd, std::size_t capacity) : fd_(fifoFd), chunk_(capacity) {}

NodeReadiness::~NodeReadiness() { ::close(fd_); }

void NodeReadiness::set(bool ready)
{
    if (ready == ready_)
        return;
    ready_ = ready;
    if (ready)
        while (::read(fd_, chunk_.data(), chunk_.size()) == -1 && errno == EINTR) {
        }
    else
        while (::write(fd_, chunk_.data(), chunk_.size()) == -1 && errno == EINTR) {
        }
}

} // namespace mvsim
