// The example programs run against virtual boards through the launcher, as a
// user runs them.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    std::string output; // standard output and standard error
};

Outcome launch(const std::string& arguments)
{
    const std::string command = std::string(MORVANE_SIM) + " " + arguments + " 2>&1";
    Outcome run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Examples, DemoTalksToEveryBoard)
{
    const Outcome run = launch("--boards 2 -- " MORVANE_DEMO);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("2 board(s) with V:P 04b4:00f1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("serial \"MV000001\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("serial \"MV000002\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("register 0x10 = 0xc0ffee00"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("register 0x10 = 0xc0ffee01"), std::string::npos) << run.output;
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
    const auto image = std::filesystem::temp_directory_path() / ("morvane-example-" + std::to_string(getpid()) + ".img");
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));

    const Outcome run = launch("--boards 1 --bootloader-boards 1 -- " MORVANE_LOAD_FIRMWARE " " + image.string());
    std::filesystem::remove(image);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("into 1 boot-loader board(s)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("morvane-sim: board 1 started firmware at 0x40001234"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("board 0 started"), std::string::npos) << run.output;
}

TEST(Examples, CorruptFirmwareIsNotStarted)
{
    const uint32_t words[] = {0xB01C5943u, 0, 0x40001234, 1}; // checksum should be 0
    const auto image = std::filesystem::temp_directory_path() / ("morvane-bad-" + std::to_string(getpid()) + ".img");
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(words), sizeof words);
    const Outcome run = launch("--bootloader-boards 1 --boards 0 -- " MORVANE_LOAD_FIRMWARE " " + image.string());
    std::filesystem::remove(image);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Invalid image, checksum failed."), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("started firmware"), std::string::npos) << run.output;
}

} // namespace
