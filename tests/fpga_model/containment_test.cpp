// Each board's FPGA model runs in a process of its own: a slow or blocked
// model gives the host its time-out and leaves other boards alone; a crash,
// an abort, a $finish, a hang past the watchdog or a broken link protocol
// takes the board off the bus and ends the run with the launcher's own
// status; results are checked, and what the model prints arrives.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "command.h"

namespace {

constexpr int ModelFailed = 124;

testsupport::Outcome launch(const std::string& arguments)
{
    return testsupport::runCommand(std::string(MORVANE_SIM) + " " + arguments + " 2>&1");
}

bool says(const testsupport::Outcome& run, const std::string& text)
{
    return run.out.find(text) != std::string::npos;
}

const std::string Access = REGISTER_ACCESS;

// The library's time-out is 1 s: a model that takes 1.5 s per read is too slow.
TEST(Containment, SlowModelGivesTheHostItsTimeOut)
{
    const auto run = launch("--fpga-model " UNRULY_MODEL ":slow=1500 -- " + Access + " read 0x0");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(says(run, "LIBUSB_ERROR_TIMEOUT")) << run.out;
}

TEST(Containment, BlockedModelStallsNoOtherBoard)
{
    const auto run = launch("--boards 2 --fpga-model board=0:" UNRULY_MODEL ":block -- sh -c '" + Access +
                            " --serial MV000001 read 0x0; " + Access + " --serial MV000002 write 0x10 5 && " + Access +
                            " --serial MV000002 read 0x10'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(says(run, "LIBUSB_ERROR_TIMEOUT")) << run.out;
    EXPECT_TRUE(says(run, "0x00000005\n")) << run.out;
}

struct Failure {
    const char* name;
    const char* options;
    const char* says;
    const char* hostSees; // the watchdog and the library's 1 s time-out race
};

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

class ModelFailure : public ::testing::TestWithParam<Failure> {};

// The command would sleep for longer than the test may take after its
// failed read: the launcher ends it.
TEST_P(ModelFailure, TakesTheBoardOffTheBusAndEndsTheCommand)
{
    const auto run = launch(std::string(GetParam().options) + " -- sh -c '" + Access + " read 0x0; exec sleep 600'");
    EXPECT_EQ(run.status, ModelFailed) << run.out;
    EXPECT_TRUE(says(run, std::string("morvane-sim: board 0: ") + GetParam().says)) << run.out;
    EXPECT_TRUE(says(run, "the board left the bus")) << run.out;
    EXPECT_TRUE(says(run, GetParam().hostSees)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, ModelFailure,
    ::testing::Values(Failure{"Crash", "--fpga-model " UNRULY_MODEL ":crash", "FPGA model 'unruly' crashed (signal 11)",
                              "LIBUSB_ERROR_NO_DEVICE"},
                      Failure{"RtlFatal", "--fpga-model " UNRULY_MODEL ":fatal",
                              "FPGA model 'unruly' crashed (signal 6): %Error: unruly.v:7: Assertion failed",
                              "LIBUSB_ERROR_NO_DEVICE"},
                      Failure{"Watchdog", "--model-watchdog 1 --fpga-model " UNRULY_MODEL ":block",
                              "FPGA model 'unruly' did not return from a call within 1 s (the model watchdog)",
                              "LIBUSB_ERROR_"},
                      Failure{"Finish", "--fpga-model " UNRULY_MODEL ":finish",
                              "FPGA model 'unruly' ended by $finish at unruly.v:9", "LIBUSB_ERROR_NO_DEVICE"},
                      // A model that breaks its link's protocol is a failed model, never the launcher's end.
                      Failure{"Junk", "--fpga-model " UNRULY_MODEL ":junk",
                              "FPGA model 'unruly' broke its link's protocol: result ", "LIBUSB_ERROR_NO_DEVICE"},
                      Failure{"OversizedLength", "--fpga-model " UNRULY_MODEL ":huge",
                              "FPGA model 'unruly' broke its link's protocol: 1099511627776 data bytes to a read of "
                              "4 bytes at 0x00000000 (4 expected)",
                              "LIBUSB_ERROR_NO_DEVICE"},
                      Failure{"HalfAnswerThenExit", "--fpga-model " UNRULY_MODEL ":half",
                              "FPGA model 'unruly' broke its link's protocol: it ended after 8 bytes of an answer",
                              "LIBUSB_ERROR_NO_DEVICE"},
                      Failure{"HalfAnswerThenNothing", "--model-watchdog 1 --fpga-model " UNRULY_MODEL ":stall",
                              "FPGA model 'unruly' broke its link's protocol: it stopped after 8 bytes of an answer "
                              "(FPGA model 'unruly' did not return from a call within 1 s",
                              "LIBUSB_ERROR_"},
                      Failure{"BytesUnasked", "--fpga-model " UNRULY_MODEL ":unasked",
                              "FPGA model 'unruly' broke its link's protocol: it sent bytes while no call was pending",
                              "0x00000000\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Told {
    const char* name;
    const char* mode;
    int status;
    const char* says;     // on the launcher's standard error, after "board 0: "
    const char* hostSees; // what the command's read gave
};

void PrintTo(const Told& told, std::ostream* out)
{
    *out << told.name;
}

class ModelEnd : public ::testing::TestWithParam<Told> {};

// How a model's run ended is told with its board, and sets the run's status.
TEST_P(ModelEnd, IsToldWithItsBoard)
{
    const auto run = launch(std::string("--fpga-model " UNRULY_MODEL ":") + GetParam().mode + " -- " + Access +
                            " read 0x0");
    EXPECT_EQ(run.status, GetParam().status) << run.out;
    EXPECT_TRUE(says(run, std::string("morvane-sim: board 0: ") + GetParam().says)) << run.out;
    EXPECT_TRUE(says(run, GetParam().hostSees)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, ModelEnd,
    ::testing::Values(
        // The command's work went well; the model's end did not, and that fails the run.
        Told{"DestroyAborts", "destroyabort", ModelFailed, "FPGA model 'unruly' crashed in destroy() (signal 6)",
             "0x00000000\n"},
        Told{"DestroyHangs", "destroyhang", ModelFailed,
             "FPGA model 'unruly' did not return from destroy() within 2 s", "0x00000000\n"},
        // The host gave up on its read; the model is still in it when the run ends.
        Told{"StillInACallAtTheEnd", "block", 1,
             "FPGA model: still in a read of 4 bytes at 0x00000000 when its board went; ended after 2 s",
             "LIBUSB_ERROR_TIMEOUT"},
        // A crash keeps the last line the model began.
        Told{"LastPartialLineOfACrash", "partial", ModelFailed, "FPGA model: unruly: last words without a newline\n",
             "LIBUSB_ERROR_NO_DEVICE"}),
    [](const auto& info) { return std::string(info.param.name); });

// A model of interface version 3 learns where each data phase begins and ends.
TEST(Messages, BeginPhaseTellsEachPhase)
{
    const auto run = launch("--fpga-model " UNRULY_MODEL ":phases -- sh -c '" + Access + " write 0x10 5 && " + Access +
                            " read 0x10'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "morvane-sim: board 0: FPGA model: unruly: write phase of 4 bytes at 0x00000010\n"
                       "morvane-sim: board 0: FPGA model: unruly: read phase of 4 bytes at 0x00000010\n"
                       "0x00000005\n");
}

// What a model prints on either stream is out, prefixed, before the answer
// of the call that printed it, so before the command's own line.
TEST(Messages, ArriveWholeAndBeforeTheAnswer)
{
    const auto run = launch("--fpga-model " UNRULY_MODEL ":say -- " + Access + " read 0x0");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "morvane-sim: board 0: FPGA model: unruly: a line on standard output\n"
                       "morvane-sim: board 0: FPGA model: unruly: a line on standard error\n"
                       "0x00000000\n");
}

// For harnesses that report each test: the command outlives the failed
// model, and a file holds every line about the model as it was printed.
TEST(Containment, KeptCommandRunsOnAndTheLogHoldsTheLines)
{
    std::string folder = ::testing::TempDir() + "model-log-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string log = folder + "/model.log";
    const auto run = launch("--keep-command --model-log " + log + " --fpga-model " UNRULY_MODEL ":fatal -- sh -c '" +
                            Access + " read 0x0; sleep 2; echo ran on'");
    EXPECT_EQ(run.status, ModelFailed) << run.out;
    EXPECT_TRUE(says(run, "ran on\n")) << run.out;
    std::ifstream in(log);
    const std::string lines((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(lines, "morvane-sim: board 0: FPGA model: %Error: unruly.v:7: Assertion failed in TOP.unruly\n"
                     "morvane-sim: board 0: FPGA model 'unruly' crashed (signal 6): %Error: unruly.v:7: Assertion "
                     "failed in TOP.unruly; the board left the bus\n");
    std::filesystem::remove_all(folder);
}

TEST(Results, AnythingButOkOrErrorIsAModelError)
{
    const auto run = launch("--fpga-model " UNRULY_MODEL ":result=1 -- " + Access + " read 0x800");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(says(run, "read of 4 bytes at 0x00000800 returned 1, which is neither MVSIM_MODEL_OK nor "
                          "MVSIM_MODEL_ERROR"))
        << run.out;
    EXPECT_FALSE(says(run, "0x4")) << run.out; // no header word read back as data
}

TEST(Results, BytesAModelLeavesAloneReadAsTheFill)
{
    const auto run = launch("--fpga-model " UNRULY_MODEL ":lazy -- " + Access + " read 0x800");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "0xa5a5a5a5\n");
}

// The host's idle time reaches the model: two reads 300 ms apart see at
// least 300 ms more of simulated time.
TEST(TimeBase, RunsThroughTheHostsIdleTime)
{
    const auto run = launch("--fpga-model " UNRULY_MODEL ":clock -- sh -c '" + Access + " read 0x0; sleep 0.3; " +
                            Access + " read 0x0'");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto lines = run.out.find('\n');
    ASSERT_NE(lines, std::string::npos) << run.out;
    const unsigned long first = std::stoul(run.out.substr(0, lines), nullptr, 16);
    const unsigned long second = std::stoul(run.out.substr(lines + 1), nullptr, 16);
    EXPECT_GE(second - first, 300000u) << run.out;
}

} // namespace
