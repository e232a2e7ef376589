// A client program's memory read straight from the board's server, not
// through the preload: each message on an ioctl socket carries its sender's
// process id (SO_PASSCRED), and the memory of that process is read with
// process_vm_readv.  That saves the round trips of the preload's READ_MEM
// replies.  Where the kernel refuses (a client of another user, a hardened
// ptrace policy), the caller asks the preload as before.
//
// Writes still go through the preload: they travel with the ioctl's
// completion and cost no round trip, and only bytes that the program's own
// process writes count as written for memory checkers such as Valgrind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace mvsim {

// Asks the kernel to attach the sender's credentials to every message
// received on socket.
void passCredentials(int socket);

// recv(socket, data, length, MSG_WAITALL); sender becomes the process id the
// kernel attached to the bytes (left as it was when there was none).
ssize_t receiveFrom(int socket, void* data, std::size_t length, pid_t& sender);

// False when the kernel does not let this process reach the whole range.
bool readPeer(pid_t process, unsigned long address, std::span<uint8_t> into);

} // namespace mvsim
