// A client program's memory reached straight from the board's server, not
// through the preload: each message on an ioctl socket carries its sender's
// process id (SO_PASSCRED), and the memory of that process is read with
// process_vm_readv, which saves the round trips of the preload's READ_MEM
// replies, and written with process_vm_writev, which saves pushing an answer
// through the socket in pieces.  Where the kernel refuses (a client of
// another user, a hardened ptrace policy), the caller asks the preload as
// before.
//
// A program under Valgrind is written to through the preload only: Valgrind
// counts as written only the bytes the program's own process writes.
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
bool writePeer(pid_t process, unsigned long address, std::span<const uint8_t> from);

// False for a process that runs under Valgrind (its executable is Valgrind's
// tool), whose memory only the preload should write.
bool writableStraight(pid_t process);

} // namespace mvsim
