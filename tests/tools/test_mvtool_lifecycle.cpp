// mvtool and boards that come and go: wait, list --watch, load-fw --wait,
// and the place and link speed of each board in list and info.
#include <gtest/gtest.h>

#include <string>

#include "mvtool_run.h"

namespace {

using mvtooltest::Result;
using mvtooltest::Scratch;

// The virtual bus as the tests script it (the launcher's control command).
const std::string ctl = std::string(MORVANE_SIM) + " ctl";

// Each call builds a Scratch of its own, which is gone when the call returns, so a test can look
// only at what the Result carries: status, out and err.
Result run(const std::string& launcher, const std::string& script)
{
    Scratch scratch;
    return mvtooltest::underLauncher(scratch, launcher, script);
}

// Shell words that wait (3 s at most) until `wait` (an mvtool wait command
// line) no longer finds the board, then print "gone": the bus learns of a
// pulled board a moment after the call that failed, as a real host does.
std::string untilGone(const std::string& wait)
{
    return "gone=; for i in $(seq 300); do " + wait + " --timeout 0 || { gone=1; break; }; sleep 0.01; done; "
           "[ -n \"$gone\" ] && echo gone; ";
}

TEST(MvtoolLifecycle, WaitReturnsForAPresentOrArrivingBoardAndFailsOnTimeOut)
{
    const struct {
        const char* launcher;
        std::string script;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {"--boards 2", "$MVTOOL wait --serial MV000002", 0, "1-2 04b4:00f1 serial MV000002 5000M\n", ""},
        {"--boards 1", "(sleep 0.3; " + ctl + " add >/dev/null) & $MVTOOL wait --serial MV000002 --timeout 5", 0,
         "1-2 04b4:00f1 serial MV000002 5000M\n", ""},
        {"--boards 1", "$MVTOOL wait --serial NOPE --timeout 0.2", 1, "",
         "mvtool wait: no board with V:P 04b4:00f1 and serial NOPE within 0.2 s\n"},
        {"--boards 1 --bootloader-boards 1", "$MVTOOL -q wait --bootloader --timeout 0", 0, "", ""},
        // A boot loader has no serial string: it is named by its port alone.
        {"--boards 1 --bootloader-boards 1", "$MVTOOL wait --bootloader --timeout 0", 0, "1-2 04b4:00f3 5000M\n", ""},
        {"--boards 1 --bootloader-boards 1", "$MVTOOL wait --bootloader --json --timeout 0", 0,
         "{\"port\":\"1-2\",\"bus\":1,\"address\":3,\"vendor_id\":\"04b4\",\"product_id\":\"00f3\",\"serial\":\"\","
         "\"speed_mbps\":5000,\"access\":\"usable\"}\n",
         ""},
        {"--boards 1", "$MVTOOL wait --bootloader --serial X", 2, "", "--serial excludes --bootloader"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.launcher, c.script);
        EXPECT_EQ(r.status, c.status) << c.script << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.script << "\n" << r.err;
    }
}

// Both faults are armed, so a claim or reset by any of the three commands would unplug the board.
// The parentheses end with the status of kill, and the last wait has a timeout of 0, so "still
// there" is printed only if the board is on the bus at that very moment.
TEST(MvtoolLifecycle, WaitAndWatchTouchNoBoard)
{
    // A claim or a reset of the board would take it off the bus.
    const Result r = run("--boards 1 --fault claim=unplug --fault reset=unplug",
                         "$MVTOOL -q wait --timeout 1 && ($MVTOOL list --watch & sleep 0.3; kill $!) && "
                         "$MVTOOL -q wait --timeout 0 && echo still there");
    EXPECT_EQ(r.status, 0) << r.err;
    // The quiet waits print nothing, so the one arrival line comes from the watch; a "left" line
    // here would mean the board had gone.
    EXPECT_EQ(r.out, "arrived 1-1 04b4:00f1 serial MV000001 5000M\nstill there\n");
}

TEST(MvtoolLifecycle, WatchShowsDeparturesAndArrivalsInOrderAsTextAndJson)
{
    // The first sleep lets the watch report the board it starts with before the unplug, and the
    // second keeps unplug and plug apart as two events. The text watch writes to a file that is
    // printed last, which is why the JSON line comes first in the expected output.
    const std::string script = "($MVTOOL list --watch > watch.txt & echo $! > pid; sleep 0.3; " + ctl + " unplug 0; " +
                               "sleep 0.2; " + ctl + " plug 0; sleep 0.3; kill $(cat pid)); " +
                               "($MVTOOL list --watch --json & sleep 0.3; kill $!); cat watch.txt";
    const Result r = run("--boards 1", script);
    // The JSON watch runs after the replug: the board's new address.
    EXPECT_EQ(r.out, "{\"event\":\"arrived\",\"port\":\"1-1\",\"bus\":1,\"address\":3,\"vendor_id\":\"04b4\","
                     "\"product_id\":\"00f1\",\"serial\":\"MV000001\",\"speed_mbps\":5000,\"access\":\"usable\"}\n"
                     "arrived 1-1 04b4:00f1 serial MV000001 5000M\n"
                     "left    1-1 04b4:00f1 serial MV000001 5000M\n"
                     "arrived 1-1 04b4:00f1 serial MV000001 5000M\n");
}

// The unplug fault pulls the board in the middle of a call; it comes back
// after the replug delay having lost power (its memory cleared), or with what
// it held under --replug-keeps-state.
TEST(MvtoolLifecycle, BoardPulledByAFaultFailsTheCallAndWorksAfterItsReturn)
{
    const struct {
        const char* launcher;
        const char* value;
    } cases[] = {
        {"--fault bulk-out@2=unplug --replug-ms 300", "0x00000000\n"},
        {"--fault bulk-out@2=unplug --replug-ms 300 --replug-keeps-state", "0x00000005\n"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.launcher, "$MVTOOL -q write-reg 0x10 5; $MVTOOL -q write-reg 0x10 6; echo status $?; " +
                                             untilGone("$MVTOOL -q wait") +
                                             "$MVTOOL -q wait --timeout 5 && $MVTOOL read-reg 0x10");
        EXPECT_EQ(r.status, 0) << c.launcher << "\n" << r.err;
        EXPECT_EQ(r.out, std::string("status 1\ngone\n") + c.value) << c.launcher;
        EXPECT_NE(r.err.find("LIBUSB_ERROR_NO_DEVICE"), std::string::npos) << r.err;
    }
}

// COMMAND ends while a child it left in the background still reads, or has
// not opened a board yet: the boards stay up for it, and one that reads on too
// long sees them leave as an unplug.  Never an abort in the preload once the
// launcher is gone.
TEST(MvtoolLifecycle, ABackgroundChildOfCommandEndsCleanlyOrSeesTheBoardsLeave)
{
    const struct {
        const char* child; // 40 MB/s: 16 MiB take 0.4 s, 4 GiB far longer than the launcher waits
        const char* out;
        const char* err;
    } cases[] = {
        {"$MVTOOL -q read 0 16MiB -o /dev/null", "child status 0\n", ""},
        {"sleep 0.5; $MVTOOL -q read 0 16MiB -o /dev/null", "child status 0\n", ""},
        {"$MVTOOL -q read 0 4GiB -o /dev/null", "child status 1\n", "LIBUSB_ERROR_NO_DEVICE"},
    };
    for (const auto& c : cases) {
        const Result r = run("--link-rate 40", std::string("(") + c.child + "; echo \"child status $?\") & sleep 0.1");
        EXPECT_EQ(r.status, 0) << c.child << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.child << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("libumockdev-preload"), std::string::npos) << r.err;
    }
}

// The unplug fault takes any kind of board off the bus in the middle of an
// operation, as a pulled cable does, and the board returns after the replug
// delay as the same kind of board, usable again.  A boot loader has no bulk
// endpoints: a download is control transfers only.
TEST(MvtoolLifecycle, TheUnplugFaultTakesEveryKindOfBoardAwayAndBack)
{
    const std::string image = "printf 'abcd' > c.bin && $MVTOOL -q make-fw-image fw.img --entry 0x40000000 "
                              "--section 0x40000000:c.bin && ";
    const struct {
        const char* name;
        const char* launcher;
        std::string script; // fails, then works once the board is back
    } cases[] = {
        {"firmware, control", "--fault control=unplug", "$MVTOOL -q info"},
        {"firmware, bulk out", "--fault bulk-out=unplug", "$MVTOOL -q write-reg 0x10 5"},
        {"firmware, bulk in", "--fault bulk-in=unplug", "$MVTOOL -q read-reg 0x10"},
        {"High-Speed, control", "--speed high --fault control=unplug", "$MVTOOL -q info"},
        {"High-Speed, bulk out", "--speed high --fault bulk-out=unplug", "$MVTOOL -q write-reg 0x10 5"},
        {"High-Speed, bulk in", "--speed high --fault bulk-in=unplug", "$MVTOOL -q read-reg 0x10"},
        {"boot loader, control", "--boards 0 --bootloader-boards 1 --fault control:0xa0@2=unplug",
         "$MVTOOL -q load-fw fw.img"},
        {"High-Speed boot loader, control", "--boards 0 --bootloader-boards 1 --speed high --fault control:0xa0=unplug",
         "$MVTOOL -q load-fw fw.img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool loader = std::string(c.launcher).find("bootloader") != std::string::npos;
        // Gone (a board that stayed would be found for 3 s), back later.
        const std::string wait = std::string("$MVTOOL -q wait") + (loader ? " --bootloader" : "");
        const Result r = run(std::string(c.launcher) + " --replug-ms 300",
                             (loader ? image : std::string()) + c.script + " >/dev/null; echo status $?; " +
                                 untilGone(wait) + wait + " --timeout 5 && " + c.script + " >/dev/null && echo back");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "status 1\ngone\nback\n") << r.err;
        EXPECT_NE(r.err.find("LIBUSB_ERROR_NO_DEVICE"), std::string::npos) << r.err;
    }
}

TEST(MvtoolLifecycle, LoadFwWaitPrintsTheSerialOfTheBoardThatCameBack)
{
    const std::string image = "$MVTOOL -q make-fw-image fw.img --entry 0x40000000 --section 0x40000000:fw.img.src";
    const Result r = run("--boards 1 --bootloader-boards 1 --reenumerate-ms 100",
                         "printf 'abcd' > fw.img.src && " + image + " && $MVTOOL -q load-fw --wait fw.img && $MVTOOL list");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("INDEX")), "MV000003\n") << "only the serial, before list's table";
    EXPECT_EQ(r.err.find("came back"), std::string::npos) << "-q: " << r.err;
    EXPECT_NE(r.out.find("1      1-2      5000M  MV000003"), std::string::npos) << r.out;

    const Result told = run("--bootloader-boards 1 --reenumerate-ms 100",
                            "printf 'abcd' > fw.img.src && " + image + " && serial=$($MVTOOL load-fw --wait fw.img) && "
                                                                       "echo \"[$serial]\"");
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_EQ(told.out, "[MV000003]\n");
    EXPECT_NE(told.err.find("boot-loader board 0: loaded 1 section(s), 4 bytes; started at 0x40000000\n"
                            "board on 1-2 came back with firmware: 04b4:00f1 serial MV000003\n"),
              std::string::npos)
        << told.err;

    const Result late = run("--bootloader-boards 1 --reenumerate-ms 5000",
                            "printf 'abcd' > fw.img.src && " + image + " && $MVTOOL -q load-fw --wait --wait-timeout 0.3 fw.img");
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.err.find("1 of 1 board(s) did not come back with firmware ids 04b4:00f1 within 0.3 s"),
              std::string::npos)
        << late.err;
}

TEST(MvtoolLifecycle, ListAndInfoShowPortAndSpeedAndWarnOfAHighSpeedLink)
{
    const Result r = run("--boards 2 --speed board=1:high", "$MVTOOL list && $MVTOOL -d 1 info && $MVTOOL list --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0      1-1      5000M  MV000001"), std::string::npos) << r.out;
    // Port 2 of the USB 2.0 bus, as Linux puts a High-Speed device.
    EXPECT_NE(r.out.find("1      2-2      480M   MV000002"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("port           2-2\nspeed          480M\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"port\":\"2-2\",\"speed_mbps\":480"), std::string::npos) << r.out;
    const std::string warning = "mvtool: warning: board 1 (port 2-2) runs at 480 Mbit/s (High-Speed, USB 2.0)";
    std::size_t warnings = 0;
    for (auto at = r.err.find(warning); at != std::string::npos; at = r.err.find(warning, at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 3u) << r.err;
    EXPECT_EQ(r.err.find("board 0"), std::string::npos) << "no warning for a SuperSpeed board\n" << r.err;
}

} // namespace
