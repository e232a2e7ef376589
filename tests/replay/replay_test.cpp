// A board recorded by the launcher's trace and replayed from it: programs
// get the same results from the replay as from the board, and a replay names
// what the host sent otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "mvtool_run.h"

namespace {

using mvtooltest::Result;
using mvtooltest::Scratch;
using mvtooltest::underLauncher;

// A design and a block the steps send, made in the scratch folder first: the
// same for the recorded run and its replay.
const std::string MakeFiles = "head -c 65536 /dev/zero | tr '\\0' '\\125' > design.bin && "
                              "seq 1000 | head -c 3000 > block.bin && ";

// A trace that keeps each URB's data whole, as a replay wants it.
const std::string Record = "--trace run.pcap --trace-data 262080 ";

// What mvtool prints, but for the durations it measured.
std::string withoutDurations(const std::string& text)
{
    return std::regex_replace(text, std::regex(" in [0-9.]+ m?s( \\([0-9.]+ MB/s\\))?"), " in T");
}

struct RecordedCase {
    const char* name;
    const char* recordOptions; // what the recorded board has besides its trace
    const char* script;        // run against the board, then against its replay
};

const RecordedCase Cases[] = {
    {"Identity", "", "$MVTOOL list && $MVTOOL info"},
    {"RegistersAndBlocks", "",
     "$MVTOOL write-reg 0x10 0xc0ffee && $MVTOOL read-reg 0x10 && "
     "$MVTOOL write 0x100 -i block.bin && $MVTOOL read 0x100 3000 -o back.bin && cmp block.bin back.bin && "
     "$MVTOOL read 0x100 16"},
    {"FpgaConfiguration", "", "$MVTOOL program design.bin && $MVTOOL reset-fpga"},
    {"Stall", "--fault bulk-in@2=stall", "$MVTOOL read-reg 0; $MVTOOL read-reg 0; $MVTOOL read-reg 0"},
    {"CProgram", "", DEMO},
};

class RecordedRun : public testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedRun, ReplaysWithTheSameResults)
{
    const RecordedCase& run = GetParam();
    Scratch scratch;
    const std::string script = MakeFiles + run.script + " 2>&1";
    const Result recorded = underLauncher(scratch, Record + run.recordOptions, script);
    const Result replayed = underLauncher(scratch, "--replay run.pcap", script);
    EXPECT_EQ(replayed.status, recorded.status) << replayed.err;
    EXPECT_EQ(withoutDurations(replayed.out), withoutDurations(recorded.out));
    EXPECT_EQ(replayed.err.find("diverged"), std::string::npos) << replayed.err;
}

INSTANTIATE_TEST_SUITE_P(Replay, RecordedRun, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The register write's value is byte 8192 of its transfer (after the
// header packet), frame 1 its submission: the frame and both bytes are named.
TEST(Divergence, AChangedByteIsNamedAtItsFrame)
{
    Scratch scratch;
    underLauncher(scratch, Record, "$MVTOOL write-reg 0x10 0x1234");
    const Result replayed = underLauncher(scratch, "--replay run.pcap", "$MVTOOL write-reg 0x10 0x1236");
    EXPECT_EQ(replayed.status, 123);
    EXPECT_NE(replayed.err.find("diverged at frame 1: recorded bulk OUT 0x02 16384 bytes, byte 8192 = 0x34; "
                                "came bulk OUT 0x02 16384 bytes, byte 8192 = 0x36"),
              std::string::npos)
        << replayed.err;

    const Result ignored =
        underLauncher(scratch, "--replay run.pcap --replay-ignore 8192-8195", "$MVTOOL write-reg 0x10 0x1236");
    EXPECT_EQ(ignored.status, 0) << ignored.err;
}

TEST(Divergence, ALenientReplayGoesOnAndReportsEachAtTheEnd)
{
    Scratch scratch;
    underLauncher(scratch, Record, "$MVTOOL write-reg 0x10 1 && $MVTOOL write-reg 0x14 2");
    const Result replayed = underLauncher(scratch, "--replay run.pcap --replay-lenient",
                                          "$MVTOOL write-reg 0x10 3 && $MVTOOL write-reg 0x14 4");
    EXPECT_EQ(replayed.status, 123);
    EXPECT_NE(replayed.out.find("register 0x00000014 = 0x00000004"), std::string::npos) << replayed.out;
    EXPECT_NE(replayed.err.find("2 divergences"), std::string::npos) << replayed.err;
    EXPECT_NE(replayed.err.find("frame 1: recorded"), std::string::npos) << replayed.err;
    EXPECT_NE(replayed.err.find("frame 3: recorded"), std::string::npos) << replayed.err;
}

// The same capture as tshark writes it in pcapng.
TEST(Capture, PcapngWrittenByTsharkReplaysAlike)
{
    if (std::system("tshark -v > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    Scratch scratch;
    const std::string script = "$MVTOOL info && $MVTOOL write-reg 0x10 7 && $MVTOOL read-reg 0x10";
    const Result recorded = underLauncher(scratch, Record, script);
    ASSERT_EQ(testsupport::runCommand("tshark -r " + scratch.file("run.pcap") + " -w " + scratch.file("run.pcapng") +
                                      " -F pcapng 2>&1")
                  .status,
              0);
    const Result replayed = underLauncher(scratch, "--replay run.pcapng", script);
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.out, recorded.out);
}

// A board unplugged in the middle of a read (its transfer ended with ENODEV)
// leaves the bus in the replay at the same point.
TEST(Capture, ARecordedDisconnectReplaysAsAnUnplug)
{
    Scratch scratch;
    const std::string script = "$MVTOOL read-reg 0 && $MVTOOL read 0 8192 -o back.bin; echo read: $?; $MVTOOL list";
    const Result recorded = underLauncher(scratch, Record + "--fault bulk-in@2=unplug", script + " 2>&1");
    ASSERT_NE(recorded.out.find("read: 1"), std::string::npos) << recorded.out;
    const Result replayed = underLauncher(scratch, "--replay run.pcap", script + " 2>&1");
    EXPECT_EQ(replayed.out, recorded.out);
    EXPECT_EQ(replayed.err.find("diverged"), std::string::npos) << replayed.err;
}

// A read recorded at 1 MB/s took a quarter of a second: replayed with the
// recorded latencies it takes at least that long again.
TEST(Timing, RecordedLatenciesAreKept)
{
    Scratch scratch;
    const std::string script = "$MVTOOL read 0 262144 -o back.bin";
    ASSERT_EQ(underLauncher(scratch, Record + "--link-rate 1", script).status, 0);
    const auto start = std::chrono::steady_clock::now();
    const Result replayed = underLauncher(scratch, "--replay run.pcap --replay-timing recorded", script);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_GE(took, std::chrono::milliseconds(240));
}

TEST(ReplayCheck, ListsTheDeviceAndWhatWouldBeReplayed)
{
    Scratch scratch;
    underLauncher(scratch, Record, "$MVTOOL read-reg 0x10");
    const auto check = testsupport::runCommand(std::string(MVTOOL) + " replay-check " + scratch.file("run.pcap"));
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find("1:2     2       -"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("bulk OUT 0x02 8192 bytes"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("bulk IN 0x86 8192 bytes"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("ok, 8192 bytes"), std::string::npos) << check.out;
}

} // namespace
