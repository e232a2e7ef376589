// morvane-sim: serves virtual boards to a program that runs as its child.
// Prints nothing on standard output; diagnostics go to standard error.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "launcher_options.h"
#include "model_library.h"
#include "process_setup.h"
#include "testbed.h"

namespace {

pid_t child = -1;

void forwardSignal(int signal)
{
    if (child > 0)
        kill(child, signal);
}

std::string serial(const std::string& prefix, unsigned number)
{
    char digits[12];
    std::snprintf(digits, sizeof digits, "%06u", number);
    return prefix + digits;
}

// The FPGA of each firmware board, every library loaded once, before anything
// runs, so a bad path or library stops the launcher at once.
std::vector<mvsim::FpgaModelSource> loadModels(const mvsim::LauncherOptions& options)
{
    std::vector<mvsim::FpgaModelSource> loaded(options.models.size());
    for (std::size_t m = 0; m < options.models.size(); ++m) {
        const auto& choice = options.models[m];
        loaded[m] = mvsim::loadModelLibrary(choice.path, choice.args);
    }
    std::vector<mvsim::FpgaModelSource> perBoard(options.boards);
    for (unsigned i = 0; i < options.boards; ++i)
        if (const mvsim::ModelChoice* choice = mvsim::modelFor(options, i))
            perBoard[i] = loaded[static_cast<std::size_t>(choice - options.models.data())];
    return perBoard;
}

void addBoards(mvsim::Testbed& testbed, const mvsim::LauncherOptions& options)
{
    const auto models = loadModels(options);
    for (unsigned i = 0; i < options.boards + options.bootloaderBoards; ++i) {
        const bool loader = i >= options.boards;
        mvsim::BoardConfig config = loader ? mvsim::BoardConfig::bootloaderBoard() : mvsim::BoardConfig{};
        // Every board gets its own serial, so programs can tell them apart.
        const auto text = serial(options.serialPrefix.value_or("MV"), i + 1);
        config.serial.fill(0xFF);
        std::copy_n(text.begin(), std::min(text.size(), config.serial.size()), config.serial.begin());
        config.linkRate = mvsim::linkRateFor(options, i);
        if (!loader && options.vendorId)
            config.vendorId = *options.vendorId;
        if (!loader && options.productId)
            config.productId = *options.productId;
        if (!loader) {
            config.fpgaModel = models[i];
            config.onModelError = [i](const std::string& text) {
                std::fprintf(stderr, "morvane-sim: board %u: FPGA model: %s\n", i, text.c_str());
            };
        }
        testbed.addBoard(config);
    }
    for (const mvsim::FaultRule& rule : options.faults)
        for (unsigned i = 0; i < testbed.size(); ++i)
            if (!rule.board || *rule.board == i)
                testbed.board(i).addFault(rule);
}

// What a firmware download achieved is visible from outside only this way.
// Boot-loader boards are counted among themselves, as mvtool load-fw -d does;
// board=B is the number --fault takes.
void reportStarts(mvsim::Testbed& testbed, const mvsim::LauncherOptions& options)
{
    for (unsigned i = 0; i < testbed.size(); ++i)
        if (const auto entry = testbed.board(i).startAddress())
            std::fprintf(stderr, "morvane-sim: boot-loader board %u (board=%u) started firmware at 0x%08x\n",
                         i - options.boards, i, *entry);
}

// Runs the command with the preload and waits for it; returns its exit status.
int run(const std::vector<std::string>& command)
{
    const std::string preload = mvsim::preloadValue(std::getenv("LD_PRELOAD"));
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    child = fork();
    if (child < 0) {
        std::perror("morvane-sim: fork");
        return 125;
    }
    if (child == 0) {
        setenv("LD_PRELOAD", preload.c_str(), 1); // $UMOCKDEV_DIR is set by the testbed
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "morvane-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    // Like system(): a terminal's interrupt reaches the child, which decides.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTERM, forwardSignal);
    signal(SIGHUP, forwardSignal);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    mvsim::LauncherOptions options;
    try {
        options = mvsim::parseLauncherOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "morvane-sim: " << e.what() << "\nTry 'morvane-sim --help'.\n";
        return 2;
    }
    if (options.output) {
        std::cout << *options.output;
        return 0;
    }
    mvsim::applyThroughputTuning();
    try {
        mvsim::Testbed testbed;
        addBoards(testbed, options);
        if (options.tracePath)
            testbed.startTrace(*options.tracePath);
        const int status = run(options.command);
        reportStarts(testbed, options);
        return status;
    } catch (const std::exception& e) {
        std::cerr << "morvane-sim: " << e.what() << "\n";
        return 125;
    }
}
