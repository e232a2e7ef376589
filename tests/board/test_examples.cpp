// The example programs run against virtual boards through the launcher, as a
// user runs them.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command.h"
#include "private_dir.h"

namespace {

// Standard output and standard error of morvane-sim running arguments.
testsupport::Outcome launch(const std::string& arguments)
{
    // The program macros are string literals that join their neighbours at compile time, while
    // this one is wrapped in std::string so that + works. Merging the two streams lets a test
    // search one text for messages from either.
    return testsupport::runCommand(std::string(MORVANE_SIM) + " " + arguments + " 2>&1");
}

TEST(Examples, DemoTalksToEveryBoard)
{
    const auto run = launch("--boards 2 -- " MORVANE_DEMO);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("2 board(s) with V:P 04b4:00f1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("serial \"MV000001\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("serial \"MV000002\""), std::string::npos) << run.out;
    // The values differ in the last digit, so one board answering twice would not pass.
    EXPECT_NE(run.out.find("register 0x10 = 0xc0ffee00"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("register 0x10 = 0xc0ffee01"), std::string::npos) << run.out;
}

TEST(Examples, DemoFailsWithoutBoards)
{
    EXPECT_EQ(launch("--boards 0 -- " MORVANE_DEMO).status, 1);
}

TEST(Examples, FirmwareIsLoadedIntoTheBootLoaderAndStarted)
{
    // One section of 6000 bytes at 0x40001000, entry 0x40001234.
    std::vector<uint32_t> words{0xB01C5943u, 1500, 0x40001000};
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 1500; ++i) {
        words.push_back(i * 0x01010101u);
        sum += i * 0x01010101u;
    }
    words.insert(words.end(), {0, 0x40001234, sum});
    const testsupport::PrivateDir dir;
    const std::string image =
        dir.write("example.img", std::span(reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4));

    const auto run = launch("--boards 1 --bootloader-boards 1 -- " MORVANE_LOAD_FIRMWARE " " + image);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("into 1 boot-loader board(s)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("morvane-sim: boot-loader board 0 (board=1) started firmware at 0x40001234"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("(board=0)"), std::string::npos) << run.out;
}

TEST(Examples, CorruptFirmwareIsNotStarted)
{
    const uint32_t words[] = {0xB01C5943u, 0, 0x40001234, 1}; // checksum should be 0
    const testsupport::PrivateDir dir;
    const std::string image = dir.write("bad.img", std::span(reinterpret_cast<const uint8_t*>(words), sizeof words));
    const auto run = launch("--bootloader-boards 1 --boards 0 -- " MORVANE_LOAD_FIRMWARE " " + image);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Invalid image, checksum failed."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("started firmware"), std::string::npos) << run.out;
}

} // namespace
