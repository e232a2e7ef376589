#include "peer_memory.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace mvsim {

void passCredentials(int socket)
{
    const int on = 1;
    // Without it every read and write goes through the preload: slower, not wrong.
    ::setsockopt(socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
}

ssize_t receiveFrom(int socket, void* data, std::size_t length, pid_t& sender)
{
    iovec piece{data, length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket, &message, MSG_WAITALL);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); got > 0 && c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            sender = credentials.pid;
        }
    }
    return got;
}

bool readPeer(pid_t process, unsigned long address, std::span<uint8_t> into)
{
    if (process <= 0)
        return false;
    iovec local{into.data(), into.size()};
    iovec remote{reinterpret_cast<void*>(address), into.size()};
    return ::process_vm_readv(process, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(into.size());
}

bool writePeer(pid_t process, unsigned long address, std::span<const uint8_t> from)
{
    if (process <= 0)
        return false;
    iovec local{const_cast<uint8_t*>(from.data()), from.size()};
    iovec remote{reinterpret_cast<void*>(address), from.size()};
    return ::process_vm_writev(process, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(from.size());
}

bool writableStraight(pid_t process)
{
    std::error_code failure;
    const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", failure);
    return !failure && executable.string().find("valgrind") == std::string::npos;
}

} // namespace mvsim
