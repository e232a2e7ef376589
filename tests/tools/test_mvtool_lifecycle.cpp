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

Result run(const std::string& launcher, const std::string& script)
{
    Scratch scratch;
    return mvtooltest::underLauncher(scratch, launcher, script);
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

TEST(MvtoolLifecycle, WaitAndWatchTouchNoBoard)
{
    // A claim or a reset of the board would take it off the bus.
    const Result r = run("--boards 1 --fault claim=unplug --fault reset=unplug",
                         "$MVTOOL -q wait --timeout 1 && ($MVTOOL list --watch & sleep 0.3; kill $!) && "
                         "$MVTOOL -q wait --timeout 0 && echo still there");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "arrived 1-1 04b4:00f1 serial MV000001 5000M\nstill there\n");
}

TEST(MvtoolLifecycle, WatchShowsDeparturesAndArrivalsInOrderAsTextAndJson)
{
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
// after the replug delay with what it held.
TEST(MvtoolLifecycle, BoardPulledByAFaultFailsTheCallAndWorksAfterItsReturn)
{
    const Result r = run("--fault bulk-out@2=unplug --replug-ms 100",
                         "$MVTOOL -q write-reg 0x10 5; $MVTOOL -q write-reg 0x10 6; echo status $?; "
                         "$MVTOOL -q wait --timeout 5 && $MVTOOL read-reg 0x10");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status 1\n0x00000005\n");
    EXPECT_NE(r.err.find("LIBUSB_ERROR_NO_DEVICE"), std::string::npos) << r.err;
}

TEST(MvtoolLifecycle, LoadFwWaitPrintsTheSerialOfTheBoardThatCameBack)
{
    const std::string image = "$MVTOOL -q make-fw-image fw.img --entry 0x40000000 --section 0x40000000:fw.img.src";
    const Result r = run("--boards 1 --bootloader-boards 1 --reenumerate-ms 100",
                         "printf 'abcd' > fw.img.src && " + image + " && $MVTOOL -q load-fw --wait fw.img && $MVTOOL list");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("board on 1-2 came back with firmware: 04b4:00f1 serial MV000003\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1      1-2      5000M  MV000003"), std::string::npos) << r.out;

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
    EXPECT_NE(r.out.find("1      1-2      480M   MV000002"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("port           1-2\nspeed          480M\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"port\":\"1-2\",\"speed_mbps\":480"), std::string::npos) << r.out;
    const std::string warning = "mvtool: warning: board 1 (port 1-2) runs at 480 Mbit/s (High-Speed, USB 2.0)";
    std::size_t warnings = 0;
    for (auto at = r.err.find(warning); at != std::string::npos; at = r.err.find(warning, at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 3u) << r.err;
    EXPECT_EQ(r.err.find("board 0"), std::string::npos) << "no warning for a SuperSpeed board\n" << r.err;
}

} // namespace
