#include "context_switches.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace mvbench {
namespace {

void addSwitchesOf(pid_t process, Switches& total)
{
    std::error_code failure;
    const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, failure)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:"))
                total.voluntary += std::stoull(line.substr(line.find(':') + 1));
            else if (line.starts_with("nonvoluntary_ctxt_switches:"))
                total.nonvoluntary += std::stoull(line.substr(line.find(':') + 1));
        }
    }
}

} // namespace

Switches switchesHereAndInParent()
{
    Switches total;
    addSwitchesOf(getpid(), total);
    addSwitchesOf(getppid(), total);
    return total;
}

} // namespace mvbench
