// Context switches of this program and of its parent (morvane-sim, which
// serves the virtual boards), all their threads together, as the kernel
// counts them in /proc/PID/task/TID/status: voluntary ones (a thread waits
// for another: the hops of a round trip) and nonvoluntary ones (a thread
// preempted by the machine's other work).
#pragma once

#include <cstdint>

namespace mvbench {

struct Switches {
    uint64_t voluntary = 0;
    uint64_t nonvoluntary = 0;
};

// The switches so far of every thread of both processes.
Switches switchesHereAndInParent();

} // namespace mvbench
