// --fpga-model-for and --unconfigured: the FPGA a board has follows the
// design the host configures it with, and a blank FPGA answers no block
// transfer until a configuration succeeds.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "command.h"

namespace {

testsupport::Outcome launch(const std::string& arguments)
{
    return testsupport::runCommand(std::string(MORVANE_SIM) + " " + arguments + " 2>&1");
}

bool says(const testsupport::Outcome& run, const std::string& text)
{
    return run.out.find(text) != std::string::npos;
}

const std::string Access = REGISTER_ACCESS;

// A design file of size bytes, each file its own pattern.
std::string designFile(const std::string& name, std::size_t size, unsigned seed)
{
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i)
        out.put(static_cast<char>((i * 7 + seed * 13 + i / 256) & 0xff));
    return path;
}

// Design A is the lazy model (reads 0xa5a5a5a5), B the picky one (refuses
// 0x1000), anything else the board's default, the built-in memory: each
// configuration makes the FPGA anew, sent as a file or from memory.
TEST(DesignModel, EachConfigurationMakesItsDesignsModel)
{
    const std::string a = designFile("design-a.bin", 3000, 1);
    const std::string b = designFile("design-b.bin", 2000, 2);
    const std::string other = designFile("design-other.bin", 1000, 3);
    const auto run = launch("--fpga-model-for " + a + "=" UNRULY_MODEL ":lazy --fpga-model-for " + b +
                            "=" PICKY_MODEL " -- sh -c '" + Access + " program " + a + " && " + Access +
                            " read 0x0 && " + Access + " program-memory " + b + " && " + Access + " read 0x1000; " +
                            Access + " program-memory " + a + " && " + Access + " read 0x4 && " + Access +
                            " program " + other + " && " + Access + " write 0x8 9 && " + Access + " read 0x8'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("0xa5a5a5a5\n"), 0u) << run.out;
    EXPECT_TRUE(says(run, "address 0x00001000 is not decoded by the picky model")) << run.out;
    EXPECT_TRUE(says(run, "0xa5a5a5a5\n0x00000009\n")) << run.out;
}

// The new FPGA's model takes 3 s to start: meanwhile the other board works
// (the bus is never held up by a model), and the configuration ends later.
TEST(DesignModel, SlowStartingModelHoldsUpNoOtherBoard)
{
    const std::string design = designFile("design-slow.bin", 1000, 6);
    const auto run = launch("--boards 2 --fpga-model-for " + design + "=" UNRULY_MODEL ":slowstart=3000 -- sh -c '" +
                            Access + " --serial MV000001 program " + design + " & sleep 0.5; " + Access +
                            " --serial MV000002 write 0x10 5 && " + Access + " --serial MV000002 read 0x10; wait'");
    EXPECT_TRUE(says(run, "0x00000005\n")) << run.out;
    EXPECT_FALSE(says(run, "register_access: Failed to write")) << run.out;
}

TEST(DesignModel, UnreadableDesignStopsTheLauncher)
{
    const auto run = launch("--fpga-model-for no-such-design.bin=" PICKY_MODEL " -- echo ran");
    EXPECT_EQ(run.status, 125) << run.out;
    EXPECT_TRUE(says(run, "cannot read design no-such-design.bin")) << run.out;
    EXPECT_FALSE(says(run, "ran")) << run.out;
}

TEST(Unconfigured, BlockTransfersTimeOutUntilAConfigurationSucceeds)
{
    const std::string design = designFile("design-blank.bin", 1000, 4);
    const auto run = launch("--unconfigured -- sh -c '" + Access + " write 0x0 5; " + Access + " program " + design +
                            " && " + Access + " write 0x0 6 && " + Access + " read 0x0'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("register_access: Failed to write data to device (using bulk transfer).: "
                           "LIBUSB_ERROR_TIMEOUT\n"),
              0u)
        << run.out;
    EXPECT_TRUE(says(run, "\n0x00000006\n")) << run.out;
}

TEST(Unconfigured, FailedConfigurationLeavesTheFpgaBlank)
{
    const std::string design = designFile("design-refused.bin", 1000, 5);
    const auto run = launch("--unconfigured --fault control:5=done-low -- sh -c '" + Access + " program " + design +
                            "; " + Access + " read 0x0'");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(says(run, "Done pin has not been toggled")) << run.out;
    EXPECT_TRUE(says(run, "LIBUSB_ERROR_TIMEOUT")) << run.out;
}

} // namespace
