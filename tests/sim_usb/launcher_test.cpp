// morvane-sim run as a program, the way scripts and CI use it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "command.h"

#include <cstdio>
#include <string>

namespace {

using testsupport::Outcome;

// Runs morvane-sim with arguments (shell words); stdout is captured, stderr dropped.
Outcome launch(const std::string& arguments)
{
    return testsupport::runCommand(std::string(MORVANE_SIM) + " " + arguments + " 2>/dev/null");
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping occurrences would be counted
    // too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Launcher, ReturnsTheCommandsStatusAndAddsNothingToItsOutput)
{
    const struct {
        const char* command;
        int status;
        const char* out;
    } cases[] = {
        {"-- sh -c 'echo hi; exit 7'", 7, "hi\n"},
        {"-- sh -c 'kill -9 $$'", 128 + 9, ""},
        {"-- /nonexistent/program", 127, ""},
        {"--boards x -- true", 2, ""},
        {"--fault bulk-in=melt -- true", 2, ""},
        {"--fault board=3:claim=vanish --boards 2 -- true", 2, ""},
        {"--boards=2 --serial-prefix=Q -- sh -c 'lsusb -v | grep -c \"iSerial.*Q00000\"'", 0, "2\n"},
        {"true", 2, ""},
        {"--boards 2 --fault bulk-in=timeout bulk-out=stall -- true", 2, ""},
        {"--boards 2 --link-rate 380 --link-rate board=1:40 -- true", 0, ""},
        {"--link-rate=0.5 -- true", 0, ""},
        {"--link-rate 0 -- true", 2, ""},
        {"--link-rate fast -- true", 2, ""},
        {"--link-rate board=1:40 -- true", 2, ""},
        {"--link-rate 40 --link-rate 380 -- true", 2, ""},
        // The node refuses a writer in the command's own process, as without the udev rule.
        {"--fault open=access -- sh -c 'exec 3<>/dev/bus/usb/001/002'", 2, ""},
        {"--fault open=access -- sh -c 'exec 3</dev/bus/usb/001/002'", 0, ""},
        {"--fault board=1:open=access --boards 2 -- sh -c 'exec 3<>/dev/bus/usb/001/002'", 0, ""},
    };
    for (const auto& c : cases) {
        const Outcome run = launch(c.command);
        EXPECT_EQ(run.status, c.status) << c.command;
        EXPECT_EQ(run.out, c.out) << c.command;
    }
}

// A command that ignores SIGTERM (as one blocked inside the preload does) is
// ended with its whole process group after the grace period.
TEST(Launcher, TerminationEndsTheCommandsGroupAfterTheGracePeriod)
{
    const Outcome run = testsupport::runCommand(
        "timeout --preserve-status -s TERM 1 " + std::string(MORVANE_SIM) +
        " -- sh -c 'trap \"\" TERM; sleep 60 & echo $!; wait' 2>/dev/null");
    EXPECT_EQ(run.status, 128 + 9);
    const std::string pid = run.out.substr(0, run.out.find('\n'));
    ASSERT_FALSE(pid.empty());
    // Gone, or a zombie left for the reaper of orphans.
    std::FILE* stat = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
    if (stat) {
        char state = '?';
        EXPECT_EQ(std::fscanf(stat, "%*d %*s %c", &state), 1);
        std::fclose(stat);
        EXPECT_EQ(state, 'Z') << "the command's background child still runs";
    }
}

// Without umockdev's preload the dynamic loader only warns and COMMAND would
// see an empty bus: the launcher runs nothing, names the file and the package.
TEST(Launcher, RefusesToRunCommandWithoutThePreload)
{
    for (const char* preload : {"libumockdev-preload-absent.so.0", "/nonexistent/libumockdev-preload.so.0"}) {
        const Outcome run = testsupport::runCommand(std::string("MORVANE_SIM_PRELOAD=") + preload + " " +
                                                    MORVANE_SIM + " --boards 2 -- echo COMMAND-RAN 2>&1");
        EXPECT_EQ(run.status, 126) << preload;
        EXPECT_EQ(run.out.find("COMMAND-RAN"), std::string::npos) << run.out;
        for (const char* text : {preload, "cannot open shared object file", "sees no boards", "$MORVANE_SIM_PRELOAD",
                                 "apt install umockdev"})
            EXPECT_NE(run.out.find(text), std::string::npos) << text << " not in: " << run.out;
    }
    const Outcome help = launch("--help");
    EXPECT_NE(help.out.find("126 when\numockdev's preload"), std::string::npos) << help.out;
}

TEST(Launcher, LsusbSeesEveryBoardWithItsStrings)
{
    const Outcome run = launch("--boards 2 --bootloader-boards 1 --serial-prefix T -- lsusb -v");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(count(run.out, "ID 04b4:00f1"), 2u);
    EXPECT_EQ(count(run.out, "ID 04b4:00f3"), 1u);
    EXPECT_EQ(count(run.out, "bcdUSB               3.00"), 4u) << "the boards and the SuperSpeed root hub";
    EXPECT_NE(run.out.find("iSerial                 3 T000002"), std::string::npos);
    EXPECT_NE(run.out.find("bEndpointAddress     0x86  EP 6 IN"), std::string::npos);
}

TEST(Launcher, HelpNamesTheDefaultsAndTheFaultSyntax)
{
    const Outcome run = launch("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* text : {"vendor id 0x04b4, product id 0x00f1", "boot loader: 0x00f3", "RULE   := [board=B:]OP[@N]=FAULT",
                             "split:A,B,...", "--serial-prefix"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    const Outcome version = launch("--version");
    EXPECT_EQ(version.status, 0);
    // The version is joined to the text at compile time, so MORVANE_VERSION has to be defined as a
    // string literal.
    EXPECT_EQ(version.out, "morvane-sim " MORVANE_VERSION "\n");
}

} // namespace
