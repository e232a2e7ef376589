// morvane-sim --coverage: the example design built with Verilator's
// --coverage writes its coverage data per board when the run ends, in the
// format verilator_coverage reads.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "command.h"

namespace {

std::string textOf(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Coverage, EachBoardWritesItsOwnForVerilatorCoverage)
{
    std::string folder = ::testing::TempDir() + "coverage-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const auto run = testsupport::runCommand(std::string(MORVANE_SIM) + " --boards 2 --time traffic --coverage " +
                                             folder + "/cov.dat --fpga-model " COVERAGE_MODEL " -- " REGISTER_ACCESS
                                             " --serial MV000002 read 0x0 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "0x4d565201\n");
    for (const char* board : {"0", "1"}) {
        const std::string data = folder + "/cov-" + board + ".dat";
        ASSERT_TRUE(std::filesystem::exists(data)) << data;
        const auto info = testsupport::runCommand(std::string(VERILATOR_COVERAGE) + " --write-info " + folder +
                                                  "/cov-" + board + ".info " + data + " 2>&1");
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_NE(textOf(folder + "/cov-" + board + ".info").find("SF:axi_registers.v"), std::string::npos);
    }
    // Board 1 answered the read, board 0 never saw a transfer.
    EXPECT_NE(textOf(folder + "/cov-0.dat"), textOf(folder + "/cov-1.dat"));
    std::filesystem::remove_all(folder);
}

} // namespace
