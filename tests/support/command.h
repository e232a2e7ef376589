// Runs a shell command line for tests of whole programs and collects what it
// writes to standard output (add "2>&1" to the line to collect errors too).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

struct Outcome {
    int status = -1; // exit status; -1 when the command did not exit normally
    std::string out;
};

inline Outcome runCommand(const std::string& line)
{
    Outcome run;
    std::FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace testsupport
