/*
 * Moves whole buffers over a socket: both public calls hand one loop their send or recv step, and
 * it repeats until no bytes remain.
 */
#include "model_wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace mvsim::wire {

namespace {

// Moves all of length bytes with step (send or recv), restarting on EINTR.
template <class Byte, class Step>
bool whole(Byte* p, std::size_t length, Step step)
{
    while (length > 0) {
        const ssize_t n = step(p, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A recv of 0 means the peer closed. Bytes already moved are not reported, so a false
        // leaves the stream mid-message.
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool sendAll(int fd, const void* data, std::size_t length)
{
    // MSG_NOSIGNAL turns a closed peer into EPIPE, hence false, where SIGPIPE would by default end
    // the process.
    return whole(static_cast<const char*>(data), length,
                 [fd](const char* p, std::size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
}

bool receiveAll(int fd, void* data, std::size_t length)
{
    return whole(static_cast<char*>(data), length, [fd](char* p, std::size_t n) { return ::recv(fd, p, n, 0); });
}

} // namespace mvsim::wire
