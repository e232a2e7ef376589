// Runs mvtool under the launcher and keeps its standard output and standard
// error apart, so that tests can check that a failed command prints nothing
// on standard output.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "command.h"
#include "scratch_folder.h"

namespace mvtooltest {

struct Result {
    int status = -1;
    std::string out;
    std::string err; // the launcher's standard error too
};

// A folder of its own for each test, removed with the object.
using Scratch = testsupport::ScratchFolder;

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// script: a shell command line in which $MVTOOL is the tool, run as
// morvane-sim LAUNCHER -- sh -c SCRIPT.
inline Result underLauncher(const Scratch& scratch, const std::string& launcher, const std::string& script)
{
    const std::string errors = scratch.file("stderr");
    std::string quoted;
    for (const char c : script)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const auto outcome = testsupport::runCommand("cd " + scratch.file("") + " && MVTOOL=" MVTOOL " " MORVANE_SIM " " +
                                                 launcher + " -- sh -c '" + quoted + "' 2>" + errors);
    return {outcome.status, outcome.out, readText(errors)};
}

} // namespace mvtooltest
