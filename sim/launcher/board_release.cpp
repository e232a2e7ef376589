#include "board_release.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace mvsim {

namespace {

// True while a process of COMMAND's group is alive.  The launcher is the
// subreaper of COMMAND's orphans: those of the group that have ended are
// reaped here, or they would count as alive.
bool groupRuns(pid_t group)
{
    if (group <= 0)
        return false;
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    return kill(-group, 0) == 0 || errno == EPERM;
}

// Waits until no node is held and, with group, no process of it runs; true
// when so, false when the time ran out first.
bool awaitRelease(const Testbed& testbed, pid_t group, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (testbed.nodesHeld() || groupRuns(group)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

void releaseBoards(Testbed& testbed, pid_t commandGroup, std::chrono::milliseconds grace)
{
    // A child that has not opened a node yet (still starting) will: the
    // boards wait for the group, not only for the nodes held.
    if (awaitRelease(testbed, commandGroup, grace))
        return;
    for (std::size_t i = 0; i < testbed.size(); ++i)
        testbed.unplug(i);
    if (!awaitRelease(testbed, 0, grace) && commandGroup > 0)
        kill(-commandGroup, SIGKILL);
}

} // namespace mvsim
