#include "context_switches.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace mvbench {
namespace {

uint64_t switchesOf(pid_t process)
{
    uint64_t total = 0;
    std::error_code failure;
    const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, failure)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stoull(line.substr(line.find(':') + 1));
    }
    return total;
}

} // namespace

uint64_t switchesHereAndInParent()
{
    return switchesOf(getpid()) + switchesOf(getppid());
}

} // namespace mvbench
