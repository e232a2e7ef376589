// morvane-sim --fpga-model: what a user sees when a model library cannot be
// used, and when a model refuses an access while the command runs.
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "command.h"

namespace {

// Standard output and standard error of morvane-sim running arguments.
testsupport::Outcome launch(const std::string& arguments)
{
    // Both streams end up in run.out, so one search covers the launcher's messages and the
    // command's output. It also means that an exact comparison of run.out fails on any extra
    // message.
    return testsupport::runCommand(std::string(MORVANE_SIM) + " " + arguments + " 2>&1");
}

// The model is the option's whole value: a library, optionally followed by a colon and its
// arguments. The text in says need only occur somewhere in the output.
struct Unusable {
    const char* name;
    std::string model;
    const char* says;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Unusable. Without it a failure would show the parameter as raw bytes.
void PrintTo(const Unusable& cause, std::ostream* out)
{
    *out << cause.name;
}

class UnusableModel : public ::testing::TestWithParam<Unusable> {};

// The command never runs: it would print "ran".
TEST_P(UnusableModel, StopsTheLauncherBeforeTheCommand)
{
    const auto run = launch("--fpga-model " + GetParam().model + " -- echo ran");
    EXPECT_EQ(run.status, 125) << run.out;
    EXPECT_NE(run.out.find(GetParam().says), std::string::npos) << run.out;
    // This searches the launcher's messages too, so a message or model path containing "ran" would
    // fail the test even though the command never started.
    EXPECT_EQ(run.out.find("ran"), std::string::npos) << run.out;
}

// The last argument turns each name into the end of the test's name, so names must be unique and
// made of letters, digits or underscores. The ":loud" case loads a usable library and fails only
// when the model is created with that argument.
INSTANTIATE_TEST_SUITE_P(
    EveryCause, UnusableModel,
    ::testing::Values(Unusable{"MissingFile", "no-such-model.so", "cannot load: no-such-model.so"},
                      Unusable{"MissingEntry", NOT_A_MODEL, "no mvsim_fpga_model_entry() in it"},
                      Unusable{"WrongVersion", FUTURE_MODEL, "built for model interface version 99"},
                      Unusable{"RefusedArguments", PICKY_MODEL ":loud",
                               "refused to start: the picky model takes no arguments, got 'loud'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelOption, NamesOnlyExistingFirmwareBoards)
{
    // Boards count from 0, so with two of them 2 is the first number out of range. The status is 2
    // here, unlike the 125 for a library that can't be used.
    const auto run = launch("--boards 2 --fpga-model board=2:" PICKY_MODEL " -- true");
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("--fpga-model names board 2, which is no firmware board"), std::string::npos) << run.out;
}

TEST(ModelErrors, RefusedReadIsTheHostsErrorAndTheLaunchersText)
{
    // The model itself loads, so the command runs and the status is 1 rather than 125. The refusal
    // shows up twice: as the host program's own error, and as the launcher's line with board,
    // access and reason.
    const auto run = launch("--fpga-model " PICKY_MODEL " -- " REGISTER_ACCESS " read 0x1000");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("register_access: Failed to read data from device"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("morvane-sim: board 0: FPGA model: read of 4 bytes at 0x00001000: "
                           "address 0x00001000 is not decoded by the picky model"),
              std::string::npos)
        << run.out;
}

TEST(ModelErrors, RefusedWriteFailsTheHostsWrite)
{
    const auto run = launch("--fpga-model " PICKY_MODEL " -- " REGISTER_ACCESS " write 0x2000 1");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("register_access: Failed to write data to device"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FPGA model: write of 4 bytes at 0x00002000"), std::string::npos) << run.out;
}

TEST(ModelErrors, DecodedAddressesWork)
{
    // The && lets the read run only after a successful write, so a failed write shows in the
    // status as well.
    const auto run = launch("--fpga-model " PICKY_MODEL " -- sh -c '" REGISTER_ACCESS " write 0x10 0xc0ffee && " REGISTER_ACCESS
                            " read 0x10'");
    EXPECT_EQ(run.status, 0) << run.out;
    // The value comes back padded to eight digits: 0xc0ffee reads as 0x00c0ffee.
    EXPECT_EQ(run.out, "0x00c0ffee\n");
}

// Started as from a terminal, with nothing open beyond the standard three
// descriptors, the launcher's own are the lowest numbers: the very ones the
// model host takes its link and data region at.  A model started at launch
// and one started by a configuration both get theirs.
TEST(ModelStart, WorksWhicheverDescriptorsTheLauncherHolds)
{
    const std::string design = ::testing::TempDir() + "design-descriptors.bin";
    std::ofstream(design, std::ios::binary) << std::string(1000, '\x5a');
    const std::string closed = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ";
    const std::string command = " -- sh -c '" REGISTER_ACCESS " program " + design + " && " REGISTER_ACCESS " read 0x1000'";
    for (const std::string& models : {std::string("--fpga-model " PICKY_MODEL), "--fpga-model-for " + design + "=" PICKY_MODEL}) {
        const auto run = testsupport::runCommand(closed + MORVANE_SIM + " " + models + command + " 2>&1");
        EXPECT_EQ(run.status, 1) << models << "\n" << run.out;
        EXPECT_NE(run.out.find("address 0x00001000 is not decoded by the picky model"), std::string::npos)
            << models << "\n" << run.out;
    }
}

// A table of an older version is read no further than its version's end.
TEST(ModelVersions, OlderTablesStillServe)
{
    for (const char* model : {VERSION2_MODEL, VERSION3_MODEL}) {
        const auto run = launch("--fpga-model " + std::string(model) + " -- sh -c '" REGISTER_ACCESS
                                " write 0x10 0xc0ffee && " REGISTER_ACCESS " read 0x10'");
        EXPECT_EQ(run.status, 0) << model << ": " << run.out;
        EXPECT_EQ(run.out, "0x00c0ffee\n") << model;
    }
}

TEST(ModelOption, BoardNGetsItsOwnModel)
{
    // Board 1 (serial MV000002) refuses 0x1000; board 0 keeps the built-in memory.
    const std::string boards = "--boards 2 --fpga-model board=1:" PICKY_MODEL " -- " REGISTER_ACCESS;
    const auto refused = launch(boards + " --serial MV000002 read 0x1000");
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("morvane-sim: board 1: FPGA model: read of 4 bytes at 0x00001000"), std::string::npos)
        << refused.out;
    // The same address that board 1 refuses must work here, which shows that the option left board
    // 0 alone. Nothing was written in this run, so the memory reads as zero.
    const auto memory = launch(boards + " --serial MV000001 read 0x1000");
    EXPECT_EQ(memory.status, 0) << memory.out;
    EXPECT_EQ(memory.out, "0x00000000\n");
}

#ifdef RTL_MODEL
// Built only when RTL_MODEL is defined, as a string literal, since it is joined to the literals
// around it.
TEST(RtlModel, ReadsTheDesignId)
{
    const auto run = launch("--boards 1 --fpga-model " RTL_MODEL " -- " REGISTER_ACCESS " read 0x0");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "0x4d565201\n");
}
#endif

} // namespace
