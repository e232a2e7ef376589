// Context switches of this program and of its parent (morvane-sim, which
// serves the virtual boards), all their threads together, as the kernel
// counts them in /proc/PID/task/TID/status.
#pragma once

#include <cstdint>

namespace mvbench {

// voluntary + nonvoluntary switches so far of every thread of both processes.
uint64_t switchesHereAndInParent();

} // namespace mvbench
