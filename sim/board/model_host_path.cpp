/*
 * Tries the environment override first, then a fixed list of places, and returns a path in every
 * case, so a missing host shows up only when the caller spawns it.
 */
#include "model_host_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace mvsim::detail {

namespace {
constexpr const char* HostName = "morvane-sim-model-host";
}

std::string modelHostPath()
{
    // An empty variable counts as unset; a set one is returned without the access() check.
    if (const char* chosen = std::getenv("MVSIM_MODEL_HOST"); chosen && *chosen)
        return chosen;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the first two stay empty and the loop skips them.
    const std::filesystem::path candidates[] = {
        error ? std::filesystem::path() : self.parent_path() / HostName,
        error ? std::filesystem::path() : self.parent_path().parent_path() / "libexec" / "morvane" / HostName,
        MVSIM_MODEL_HOST_INSTALLED,
        MVSIM_MODEL_HOST_BUILT,
    };
    for (const auto& candidate : candidates)
        if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    return HostName; // posix_spawn's error names it
}

} // namespace mvsim::detail
