#include "node_readiness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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
    // One page of capacity: a single write fills it, a single read drains it.
    fcntl(fd, F_SETPIPE_SZ, 4096);
    auto readiness = std::make_unique<NodeReadiness>(fd);
    readiness->set(false);
    return readiness;
}

NodeReadiness::NodeReadiness(int fifoFd) : fd_(fifoFd) {}

NodeReadiness::~NodeReadiness() { ::close(fd_); }

void NodeReadiness::set(bool ready)
{
    if (ready == ready_)
        return;
    ready_ = ready;
    // The FIFO holds exactly one chunk: one call fills or drains it.
    std::array<char, 4096> chunk{};
    if (ready)
        while (::read(fd_, chunk.data(), chunk.size()) == -1 && errno == EINTR) {
        }
    else
        while (::write(fd_, chunk.data(), chunk.size()) == -1 && errno == EINTR) {
        }
}

} // namespace mvsim
