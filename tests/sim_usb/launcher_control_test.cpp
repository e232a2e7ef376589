// The launcher's life-cycle options and `morvane-sim ctl`, as a script uses them.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "command.h"

namespace {

using testsupport::Outcome;

// Runs morvane-sim with arguments (shell words), standard error joined to the output.
Outcome launch(const std::string& arguments)
{
    // The redirection applies to the launcher and is inherited by the command it starts, so the
    // messages of both end up in the output.
    return testsupport::runCommand(std::string(MORVANE_SIM) + " " + arguments + " 2>&1");
}

const std::string ctl = std::string(MORVANE_SIM) + " ctl";

TEST(LauncherControl, BoardsLeaveComeBackAndArriveOnRequest)
{
    // Bus, address and ids only: the names after them come from the host's
    // hardware database when it has one.
    const std::string lsusb = "lsusb | cut -d' ' -f1-6 | sort";
    const std::string script = lsusb + " && " + ctl + " unplug 0 && " + lsusb + " && " + ctl + " plug 0 && " + lsusb +
                               " && " + ctl + " add && lsusb -v | grep -c 'iSerial.*MV000003'";
    const Outcome run = launch("--boards 2 -- sh -c \"" + script + "\"");
    ASSERT_EQ(run.status, 0) << run.out;
    // Board 0 leaves, then returns with the next free address, 4; the board
    // added gets index 2 and the next serial.  The root hubs stay.  The
    // names after the ids come from the machine's hardware database when it
    // has one.
    const std::regex names(R"((ID [0-9a-f]{4}:[0-9a-f]{4}) [^\n]*)");
    EXPECT_EQ(std::regex_replace(run.out, names, "$1"), "Bus 001 Device 001: ID 1d6b:0003\n"
                                                        "Bus 001 Device 002: ID 04b4:00f1\n"
                                                        "Bus 001 Device 003: ID 04b4:00f1\n"
                                                        "Bus 002 Device 001: ID 1d6b:0002\n"
                                                        "Bus 001 Device 001: ID 1d6b:0003\n"
                                                        "Bus 001 Device 003: ID 04b4:00f1\n"
                                                        "Bus 002 Device 001: ID 1d6b:0002\n"
                                                        "Bus 001 Device 001: ID 1d6b:0003\n"
                                                        "Bus 001 Device 003: ID 04b4:00f1\n"
                                                        "Bus 001 Device 004: ID 04b4:00f1\n"
                                                        "Bus 002 Device 001: ID 1d6b:0002\n"
                                                        "2\n"
                                                        "1\n");
}

TEST(LauncherControl, RefusesWhatItCannotDoAndNeedsALauncher)
{
    // The output is compared whole. Status 1 stands for a request that was refused, 2 for a
    // command line that names no request.
    const struct {
        const char* request;
        int status;
        const char* out;
    } cases[] = {
        {"unplug 2", 1, "morvane-sim ctl: no board 2 (boards 0..1)\n"},
        {"plug x", 1, "morvane-sim ctl: bad board index 'x'\n"},
        {"unplug", 1, "morvane-sim ctl: unplug takes one board index\n"},
        {"melt 0", 1, "morvane-sim ctl: unknown request 'melt' (unplug B, plug B, add)\n"},
        {"", 2, "morvane-sim ctl: say what to do: unplug B, plug B or add\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = launch("--boards 2 -- " + ctl + " " + c.request);
        EXPECT_EQ(run.status, c.status) << c.request;
        EXPECT_EQ(run.out, c.out) << c.request;
    }
    // The variable is removed explicitly so that the check also holds when the tests themselves
    // run under a launcher.
    const Outcome outside = testsupport::runCommand("env -u MORVANE_SIM_CONTROL " + ctl + " add 2>&1");
    EXPECT_EQ(outside.status, 2);
    EXPECT_NE(outside.out.find("$MORVANE_SIM_CONTROL is not set"), std::string::npos) << outside.out;
}

// A client that connects and sends nothing (a process of its own that keeps
// the connection until the launcher lets it go) must neither hold up the
// requests after it nor the launcher's exit.  `timeout` only turns a hang
// into a failure.
TEST(LauncherControl, ASilentClientBlocksNoRequestAndNotTheExit)
{
    const std::string silent =
        "python3 -c 'import os, socket\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.connect(os.environ[\\\"MORVANE_SIM_CONTROL\\\"])\n"
        "if os.fork() == 0:\n"
        "    os.setsid(); os.closerange(0, 3); s.recv(1); os._exit(0)\n'";
    const std::string script = silent + " && timeout 20 " + ctl + " unplug 0 && timeout 20 " + ctl + " plug 0 && echo served";
    const Outcome run = testsupport::runCommand("timeout -s KILL 30 " + std::string(MORVANE_SIM) + " --boards 1 -- sh -c \"" +
                                                script + "\" 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "served\n");
}

TEST(LauncherControl, ASilentClientIsToldItsTimeIsUp)
{
    const std::string probe = "timeout 20 python3 -c 'import os, socket\n"
                              "s = socket.socket(socket.AF_UNIX)\n"
                              "s.connect(os.environ[\\\"MORVANE_SIM_CONTROL\\\"])\n"
                              "print(s.makefile().readline(), end=str())\n'";
    const Outcome run = launch("--boards 1 -- sh -c \"" + probe + "\"");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "error no request line within 2 s\n");
}

TEST(LauncherControl, SpeedAndTimingOptionsAreCheckedAndShown)
{
    const Outcome high = launch("--boards 2 --speed board=1:high -- lsusb -v");
    ASSERT_EQ(high.status, 0) << high.out;
    EXPECT_NE(high.out.find("bcdUSB               2.10"), std::string::npos);
    EXPECT_NE(high.out.find("bcdUSB               3.00"), std::string::npos);
    EXPECT_NE(high.out.find("wMaxPacketSize     0x0200  1x 512 bytes"), std::string::npos);
    // A High-Speed board sits on the USB 2.0 root hub of a bus of its own, on
    // its port; both hubs have a port per board.  The class name comes from
    // the machine's hardware database when it has one.
    const Outcome tree = launch("--boards 2 --speed board=1:high -- lsusb -t");
    EXPECT_TRUE(std::regex_search(tree.out, std::regex("Bus 01.Port 1: Dev 1, Class=root_hub, Driver=/2p, 5000M\n"
                                                       " *\\|__ Port 1: Dev 2, If 0, Class=[^,]*, Driver=, 5000M\n")))
        << tree.out;
    EXPECT_TRUE(std::regex_search(tree.out, std::regex("Bus 02.Port 1: Dev 1, Class=root_hub, Driver=/2p, 480M\n"
                                                       " *\\|__ Port 2: Dev 2, If 0, Class=[^,]*, Driver=, 480M\n")))
        << tree.out;

    const struct {
        const char* options;
        const char* message;
    } bad[] = {
        {"--speed low", "--speed: 'low' is neither high nor super"},
        {"--speed board=4:high", "--speed names board 4, which does not exist"},
        {"--replug-ms soon", "--replug-ms: bad number 'soon'"},
        {"--reenumerate-ms -1", "--reenumerate-ms: bad number '-1'"},
    };
    for (const auto& b : bad) {
        const Outcome run = launch(std::string(b.options) + " -- true");
        EXPECT_EQ(run.status, 2) << b.options;
        EXPECT_NE(run.out.find(b.message), std::string::npos) << run.out;
    }
    const Outcome help = launch("--help");
    for (const char* text : {"--reenumerate-ms", "--replug-ms", "--speed", "morvane-sim ctl unplug B", "| unplug"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

} // namespace
