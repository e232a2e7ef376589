// What the launcher does with the boards once COMMAND has ended: its
// background children may still be using them.
#pragma once

#include <sys/types.h>

#include <chrono>

#include "testbed.h"

namespace mvsim {

// The boards stay up while any program holds a device node or a process of
// COMMAND's group runs, for at most grace: a background child ends cleanly,
// even one that has not opened a board yet.  Those still held then leave the
// bus as if unplugged, so that their holders' transfers fail with ENODEV,
// and the launcher serves those answers for at most grace more; what of
// COMMAND's process group still holds a node after that is ended (SIGKILL).
// The launcher must not go first: a program left with the preload and no
// server behind it aborts in its next call.
void releaseBoards(Testbed& testbed, pid_t commandGroup, std::chrono::milliseconds grace);

} // namespace mvsim
