#include "process_setup.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace mvsim {

void applyThroughputTuning()
{
    // 32 MiB is glibc's largest threshold on 64-bit (a larger value is refused).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_ARENA_MAX, 1);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

bool preloaded()
{
    const char* current = std::getenv("LD_PRELOAD");
    return current && std::strstr(current, "libumockdev-preload");
}

std::string preloadLibrary()
{
    const char* chosen = std::getenv(PreloadVariable);
    return chosen && *chosen ? chosen : PreloadLibrary;
}

std::string preloadValue(const char* current)
{
    std::string value = preloadLibrary();
    if (current && *current)
        value += std::string(":") + current;
    return value;
}

void reexecWithPreload(char** argv)
{
    // The restarted program finds the library named and returns here, which ends the chain of
    // execs.
    if (preloaded())
        return;
    const std::string value = preloadValue(std::getenv("LD_PRELOAD"));
    setenv("LD_PRELOAD", value.c_str(), 1);
    execv("/proc/self/exe", argv);
}

} // namespace mvsim
