#include "board_release.h"

#include <signal.h>

#include <thread>

namespace mvsim {

namespace {

// True when no node is held any more, false when the time ran out first.
bool awaitNodesFree(const Testbed& testbed, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (testbed.nodesHeld()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

void releaseBoards(Testbed& testbed, pid_t commandGroup, std::chrono::milliseconds grace)
{
    if (awaitNodesFree(testbed, grace))
        return;
    for (std::size_t i = 0; i < testbed.size(); ++i)
        testbed.unplug(i);
    if (!awaitNodesFree(testbed, grace) && commandGroup > 0)
        kill(-commandGroup, SIGKILL);
}

} // namespace mvsim
