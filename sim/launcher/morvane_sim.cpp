// morvane-sim: serves virtual boards to a program that runs as its child.
// Prints nothing on standard output; diagnostics go to standard error.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "board_release.h"
#include "control_channel.h"
#include "design_models.h"
#include "launcher_options.h"
#include "preload_check.h"
#include "model_lines.h"
#include "process_setup.h"
#include "replay_boards.h"
#include "testbed.h"

namespace {

// The command runs in a process group of its own, led by child.
pid_t child = -1;
volatile sig_atomic_t terminating = 0, groupEnded = 0;

// A command blocked inside the preload may never act on the signal passed on
// to it; this long after it, its whole process group is ended.
constexpr unsigned TerminationGraceSeconds = 3;

// Set by a board whose FPGA model ended; the run then ends COMMAND.
std::atomic<bool> modelFailed{false};
constexpr int ModelFailedStatus = 124;
// COMMAND would run without umockdev's preload, on an empty bus.
constexpr int NoPreloadStatus = 126;

// A strict replay that diverged answers nothing any more: the run ends COMMAND too.
const mvsim::ReplayBoards* replays = nullptr;
constexpr int ReplayDivergedStatus = 123;

bool boardFailed()
{
    return modelFailed || (replays && replays->diverged() && !replays->lenient());
}

void forwardSignal(int signal)
{
    if (child <= 0)
        return;
    kill(-child, signal);
    if (!terminating) {
        terminating = 1;
        alarm(TerminationGraceSeconds);
    }
}

void endCommandGroup(int)
{
    if (child > 0)
        kill(-child, SIGKILL);
    groupEnded = 1;
}

// After a termination: whatever is left of the command's group (a shell's
// children) is ended too once the grace period is over.
void awaitCommandGroup()
{
    while (terminating && !groupEnded && kill(-child, 0) == 0)
        usleep(10000);
}

// On a terminal the command's group is the foreground one, so that the
// terminal's interrupt and input reach the command as they would without the
// launcher; given back to the launcher's group at the end.
class TerminalForeground {
public:
    void handTo(pid_t group)
    {
        if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp())
            return;
        handed_ = setForeground(group);
    }
    ~TerminalForeground()
    {
        if (handed_)
            setForeground(getpgrp());
    }

private:
    static bool setForeground(pid_t group)
    {
        // A background group's tcsetpgrp() raises SIGTTOU.
        auto* previous = signal(SIGTTOU, SIG_IGN);
        const bool done = tcsetpgrp(STDIN_FILENO, group) == 0;
        signal(SIGTTOU, previous);
        return done;
    }
    bool handed_ = false;
};

std::string serial(const std::string& prefix, unsigned number)
{
    char digits[12];
    std::snprintf(digits, sizeof digits, "%06u", number);
    return prefix + digits;
}

// Makes the configuration of every board: those of the command line, the
// firmware boards that boot-loader boards come back as, and boards added at
// run time.  Each firmware board starts its FPGA model in a process of its
// own when it is made, so a bad path or library of the command line's boards
// stops the launcher before the command runs; the design models are tried
// once here.
class BoardMaker {
public:
    BoardMaker(const mvsim::LauncherOptions& options, const mvsim::ReplayBoards& replays)
        : options_(options), replays_(replays),
          designModels_(mvsim::designModels(options.designModels, options.modelWatchdog)),
          lines_(std::make_shared<mvsim::ModelLines>(options.modelLogPath)),
          nextSerial_(options.boards + options.bootloaderBoards + 1)
    {
    }

    mvsim::BoardConfig firmwareBoard(unsigned index, unsigned serialNumber)
    {
        mvsim::BoardConfig config;
        name(config, serialNumber, index);
        if (options_.vendorId)
            config.vendorId = *options_.vendorId;
        if (options_.productId)
            config.productId = *options_.productId;
        if (const mvsim::ModelChoice* choice = mvsim::modelFor(options_, index)) {
            config.fpgaModel.path = choice->path;
            config.fpgaModel.args = choice->args;
        }
        config.modelWatchdog = options_.modelWatchdog;
        config.designModels = designModels_;
        config.wavePath = mvsim::waveFor(options_, index);
        config.coveragePath = mvsim::coverageFor(options_, index);
        config.blankFpga = options_.unconfigured;
        config.onModelError = [index, lines = lines_](const std::string& text) {
            lines->say(index, "FPGA model: " + text);
        };
        config.onModelFailure = [index, lines = lines_](const std::string& why) {
            lines->say(index, why);
            modelFailed = true;
        };
        replays_.apply(index, config);
        return config;
    }

    mvsim::BoardConfig bootloaderBoard(unsigned index)
    {
        mvsim::BoardConfig config = mvsim::BoardConfig::bootloaderBoard();
        name(config, index + 1, index);
        return config;
    }

    // A board that arrives later gets the next serial nobody had.
    unsigned takeSerial() { return nextSerial_++; }

private:
    void name(mvsim::BoardConfig& config, unsigned serialNumber, unsigned index) const
    {
        // Every board gets its own serial, so programs can tell them apart.
        const auto text = serial(options_.serialPrefix.value_or("MV"), serialNumber);
        config.serial.fill(0xFF);
        std::copy_n(text.begin(), std::min(text.size(), config.serial.size()), config.serial.begin());
        config.highSpeed = mvsim::highSpeedFor(options_, index);
        config.linkRate = mvsim::linkRateFor(options_, index);
        config.timeBase = options_.timeBase;
        config.idleNs = options_.idleNs;
    }

    const mvsim::LauncherOptions& options_;
    const mvsim::ReplayBoards& replays_;
    std::vector<mvsim::DesignModel> designModels_;
    std::shared_ptr<mvsim::ModelLines> lines_; // shared with the boards, which may outlive the maker
    std::atomic<unsigned> nextSerial_;
};

void addBoards(mvsim::Testbed& testbed, BoardMaker& maker, const mvsim::LauncherOptions& options)
{
    for (unsigned i = 0; i < options.boards + options.bootloaderBoards; ++i)
        testbed.addBoard(i >= options.boards ? maker.bootloaderBoard(i) : maker.firmwareBoard(i, i + 1));
    for (const mvsim::FaultRule& rule : options.faults)
        for (unsigned i = 0; i < testbed.size(); ++i)
            if (!rule.board || *rule.board == i)
                testbed.board(i).addFault(rule);
}

// A board index of a control request.
std::size_t boardIndex(const mvsim::Testbed& testbed, const std::vector<std::string>& words)
{
    if (words.size() != 2)
        throw std::invalid_argument(words[0] + " takes one board index");
    std::size_t used = 0;
    unsigned long index = 0;
    try {
        index = std::stoul(words[1], &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != words[1].size())
        throw std::invalid_argument("bad board index '" + words[1] + "'");
    if (index >= testbed.size())
        throw std::invalid_argument("no board " + words[1] + " (boards 0.." + std::to_string(testbed.size() - 1) + ")");
    return index;
}

// The requests of `morvane-sim ctl`.
std::string control(mvsim::Testbed& testbed, BoardMaker& maker, const std::vector<std::string>& words)
{
    if (words.empty())
        throw std::invalid_argument("empty request");
    if (words[0] == "unplug") {
        testbed.unplug(boardIndex(testbed, words));
        return "";
    }
    if (words[0] == "plug") {
        testbed.plug(boardIndex(testbed, words));
        return "";
    }
    if (words[0] == "add" && words.size() == 1) {
        const auto index = static_cast<unsigned>(testbed.size());
        testbed.addBoard(maker.firmwareBoard(index, maker.takeSerial()));
        return std::to_string(index);
    }
    throw std::invalid_argument("unknown request '" + words[0] + "' (unplug B, plug B, add)");
}

// What a firmware download achieved is visible from outside only this way.
// Boot-loader boards are counted among themselves, as mvtool load-fw -d does;
// board=B is the number --fault takes.
void reportStarts(mvsim::Testbed& testbed, const mvsim::LauncherOptions& options)
{
    for (unsigned i = 0; i < testbed.size(); ++i)
        if (const auto entry = testbed.firmwareStart(i))
            std::fprintf(stderr, "morvane-sim: boot-loader board %u (board=%u) started firmware at 0x%08x\n",
                         i - options.boards, i, *entry);
}

// Waits for the command.  Once a board's model failed, the command has a
// moment to see the board gone and end by itself, then its process group
// gets SIGTERM, then SIGKILL; with keep (--keep-command) it runs on.
int awaitCommand(bool keep)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto OwnEnd = std::chrono::seconds(1);
    constexpr auto TermGrace = std::chrono::seconds(5);
    int status = 0;
    std::optional<Clock::time_point> failedAt;
    int signalsSent = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            return status;
        if (boardFailed() && !failedAt && !keep)
            failedAt = Clock::now();
        if (failedAt && signalsSent == 0 && Clock::now() - *failedAt > OwnEnd && ++signalsSent)
            kill(-child, SIGTERM);
        if (failedAt && signalsSent == 1 && Clock::now() - *failedAt > OwnEnd + TermGrace && ++signalsSent)
            kill(-child, SIGKILL);
        usleep(2000);
    }
}

// The launcher's environment with the preload ($UMOCKDEV_DIR is set by the
// testbed) and the control channel for the command.
std::vector<std::string> commandEnvironment(const std::string& controlPath)
{
    const std::string preload = std::string("LD_PRELOAD=") + mvsim::preloadValue(std::getenv("LD_PRELOAD"));
    const std::string control = std::string(mvsim::ControlVariable) + "=" + controlPath;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("LD_PRELOAD=") && !text.starts_with(std::string(mvsim::ControlVariable) + "="))
            environment.push_back(text);
    }
    environment.push_back(preload);
    environment.push_back(control);
    return environment;
}

// Runs the command with the preload and waits for it, and for its children
// that still use the boards; returns its exit status.
int run(const std::vector<std::string>& command, const std::string& controlPath, mvsim::Testbed& testbed,
        bool keepCommand)
{
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = commandEnvironment(controlPath);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    // COMMAND's orphans (a shell's background children) become the
    // launcher's, so that it sees them end (releaseBoards) whatever the
    // machine's init does with orphans.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    child = fork();
    if (child < 0) {
        std::perror("morvane-sim: fork");
        return 125;
    }
    if (child == 0) {
        // Only async-signal-safe calls until the exec: the boards' threads
        // run already, and one of them may have held a lock (malloc's, stdio's)
        // at the fork, which the child would wait on for ever.
        setpgid(0, 0);
        execvpe(argv[0], argv.data(), envp.data());
        const char* why = strerrordesc_np(errno);
        for (const char* piece : {"morvane-sim: cannot run ", static_cast<const char*>(argv[0]), ": ", why, "\n"})
            if (::write(STDERR_FILENO, piece, std::strlen(piece)) < 0)
                break;
        _exit(127);
    }
    setpgid(child, child); // also here: whichever of the two runs first
    TerminalForeground terminal;
    terminal.handTo(child);
    // Like system(): a terminal's interrupt reaches the command, which decides.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGALRM, endCommandGroup);
    signal(SIGTERM, forwardSignal);
    signal(SIGHUP, forwardSignal);
    const int status = awaitCommand(keepCommand);
    awaitCommandGroup();
    mvsim::releaseBoards(testbed, child, std::chrono::seconds(TerminationGraceSeconds));
    if (modelFailed)
        return ModelFailedStatus;
    if (replays && replays->diverged())
        return ReplayDivergedStatus;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "ctl")
        return mvsim::runControlClient(std::vector<std::string>(argv + 2, argv + argc));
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
    // Checked while the launcher has no thread yet: the check forks.
    const std::string preload = mvsim::preloadLibrary();
    if (const std::optional<std::string> failure = mvsim::preloadFailure(preload)) {
        std::cerr << "morvane-sim: COMMAND cannot be given umockdev's preload " << preload
                  << ", without which it sees no boards: " << *failure << "\n"
                  << (std::getenv(mvsim::PreloadVariable) ? "Correct $MORVANE_SIM_PRELOAD, or unset it for the one"
                                                            " of the Debian package umockdev"
                                                          : "It comes with the Debian package umockdev")
                  << ": sudo apt install umockdev\n";
        return NoPreloadStatus;
    }
    mvsim::applyThroughputTuning();
    try {
        const mvsim::ReplayBoards replayed(options);
        replays = &replayed;
        BoardMaker maker(options, replayed);
        mvsim::Testbed::Options bus;
        bus.reenumerate = std::chrono::milliseconds(options.reenumerateMs);
        if (options.replugMs)
            bus.replug = std::chrono::milliseconds(*options.replugMs);
        bus.replugKeepsState = options.replugKeepsState;
        bus.firmwareBoard = [&maker](std::size_t index) {
            return maker.firmwareBoard(static_cast<unsigned>(index), maker.takeSerial());
        };
        bus.onError = [](const std::string& text) { std::fprintf(stderr, "morvane-sim: %s\n", text.c_str()); };
        int status = 0;
        {
            mvsim::Testbed testbed(bus);
            addBoards(testbed, maker, options);
            if (options.tracePath)
                testbed.startTrace(*options.tracePath, options.traceData.value_or(mvsim::Trace::DataCap));
            mvsim::ControlServer controls(testbed.rootDir() + "/control", [&](const std::vector<std::string>& words) {
                return control(testbed, maker, words);
            });
            status = run(options.command, controls.path(), testbed, options.keepCommand);
            reportStarts(testbed, options);
        }
        replayed.report();
        // The boards' models end with the testbed: one that fails in destroy() fails the run.
        return modelFailed ? ModelFailedStatus : status;
    } catch (const std::exception& e) {
        std::cerr << "morvane-sim: " << e.what() << "\n";
        return 125;
    }
}
