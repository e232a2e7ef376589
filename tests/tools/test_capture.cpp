// mvtool capture against virtual boards through the real libusb: the plain
// memory for what lands in the file, a counting FIFO model for the counter
// check.  Its failures are rows of test_mvtool.cpp's table.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvtool_run.h"

namespace {

using mvtooltest::Result;
using mvtooltest::Scratch;
using mvtooltest::underLauncher;

// Launcher options for a board with the counting FIFO. COUNTER_MODEL must be a string literal set
// by the build; CounterBreak appends ":" and the model's arguments, as in ":lose=1000".
const std::string CounterFifo = std::string("--fpga-model ") + COUNTER_MODEL;

// A file that cannot be opened gives an empty vector, so a capture that was never written shows up
// as a wrong size or content.
std::vector<uint8_t> readBytes(const std::string& path)
{
    const std::string text = mvtooltest::readText(path);
    return {text.begin(), text.end()};
}

// Index of the first 32-bit little-endian word that is not its own index,
// or the number of words when all are.
std::size_t firstWordOffCount(const std::vector<uint8_t>& bytes)
{
    // Counts whole words; one to three bytes left at the end are not looked at.
    std::size_t word = 0;
    for (; word < bytes.size() / 4; ++word) {
        const uint8_t* at = bytes.data() + 4 * word;
        // The top byte is made unsigned before the shift: as an int, a value of 0x80 or more
        // shifted by 24 would not fit. The bytes 01 02 00 00 give 0x201.
        const uint32_t value = at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24;
        if (value != static_cast<uint32_t>(word))
            break;
    }
    return word;
}

TEST(Capture, ReadsTheSameWindowAgainAndAgain)
{
    const Scratch scratch;
    std::vector<uint8_t> window(8192);
    // 13 is odd, so 256 bytes in a row take 256 different values: 5, 18, 31 and so on.
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<uint8_t>(i * 13 + 5);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(scratch.file("window.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(window.data()), static_cast<std::streamsize>(window.size()));
    // 40000 bytes: four whole windows and a shorter last read.
    const Result run = underLauncher(scratch, "--boards 1",
                                     "$MVTOOL write 0x1000 -i window.bin >/dev/null && "
                                     "$MVTOOL capture 0x1000 --block 8192 --bytes 40000 -o capture.bin");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> expected;
    // Stops after four windows, 32768 bytes, because a fifth would make 40960. The line after the
    // loop adds the first 7232 bytes of the window.
    while (expected.size() + window.size() <= 40000)
        expected.insert(expected.end(), window.begin(), window.end());
    expected.insert(expected.end(), window.begin(), window.begin() + static_cast<long>(40000 - expected.size()));
    EXPECT_EQ(readBytes(scratch.file("capture.bin")), expected);
    // 40000 / 1024 is 39.06, shown as 39.1.
    EXPECT_NE(run.out.find("captured 40000 bytes (39.1 KiB) from 0x00001000 into capture.bin in "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("longest gap between two reads "), std::string::npos) << run.out;
    // Four reads of 8192 bytes and one of 7232 make the 5.
    EXPECT_NE(run.out.find(" of 5 reads waited for the writer"), std::string::npos) << run.out;
}

TEST(Capture, CounterArrivesWholeAndInOrderThroughASmallRing)
{
    // A ring of 4 blocks of 64 KiB goes round 12 times in 3 MiB.
    const Scratch scratch;
    // 0x300004 bytes are 48 blocks of 64 KiB and one word more, so the last read is a short one of
    // 4 bytes. In words that is 786432 + 1, the figure the counter check must report.
    const Result run = underLauncher(scratch, CounterFifo,
                                     "$MVTOOL capture --fixed 0x80000000 --block 0x10000 --ring 0 --bytes 0x300004 "
                                     "--check counter -o capture.bin");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto bytes = readBytes(scratch.file("capture.bin"));
    ASSERT_EQ(bytes.size(), 0x300004u);
    // Equality with the number of words means that no word was off; a smaller result is the index
    // of the first bad one.
    EXPECT_EQ(firstWordOffCount(bytes), bytes.size() / 4);
    EXPECT_NE(run.out.find("from 0x80000000 (fixed)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("counter check: 786433 words, none lost or repeated\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("capture 0x80000000: 3.0 MiB / 3.0 MiB"), std::string::npos) << run.err;
}

struct Break {
    const char* name;
    const char* model; // the counter model's arguments
    const char* first; // the first fault as the tool names it
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct, which are pointers.
void PrintTo(const Break& b, std::ostream* out)
{
    *out << b.name;
}

class CounterBreak : public testing::TestWithParam<Break> {};

// A break in the count ends in exit status 1 and an empty standard output, yet the capture runs to
// its full length, so the file can still be examined.
TEST_P(CounterBreak, FailsNamingTheFirstWordAndKeepsTheData)
{
    const Break& b = GetParam();
    const Scratch scratch;
    const Result run = underLauncher(scratch, CounterFifo + ":" + b.model,
                                     "$MVTOOL capture --fixed 0 --block 4096 --bytes 0x200000 --check counter -o capture.bin");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(std::string("mvtool capture: counter check: ") + b.first + "\n"), std::string::npos) << run.err;
    // 0x200000 bytes are 524288 words. One jump counts as one break, because the check goes on
    // from the value it found and does not fault the words after it.
    EXPECT_NE(run.err.find("counter check: 524288 words, 1 break: "), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(scratch.file("capture.bin")).size(), 0x200000u);
}

// In the first row the model leaves out 1000, so word 1000, at byte 4 * 1000, holds 1001 (0x3e9).
// In the second, 299999 (0x493df) comes again at index 300000, where 0x493e0 was due.
INSTANTIATE_TEST_SUITE_P(Capture, CounterBreak,
                         testing::Values(Break{"Lost", "lose=1000",
                                               "word 1000 (byte 4000) is 0x000003e9 where 0x000003e8 was due: 1 word lost"},
                                         Break{"Repeated", "repeat=300000",
                                               "word 300000 (byte 1200000) is 0x000493df where 0x000493e0 was due: "
                                               "1 word repeated"}),
                         [](const testing::TestParamInfo<Break>& info) { return std::string(info.param.name); });

TEST(Capture, StandardOutputCarriesOnlyTheDataEvenWithDebugLines)
{
    const Scratch scratch;
    // With "-o -" the data takes standard output, so the closing summary has to go to standard
    // error with the debug lines. One stray character in the output would change the size checked
    // below.
    const Result run = underLauncher(scratch, CounterFifo, "$MVTOOL -v capture --fixed 0 --bytes 1MiB -o -");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> bytes(run.out.begin(), run.out.end());
    ASSERT_EQ(bytes.size(), 0x100000u);
    EXPECT_EQ(firstWordOffCount(bytes), bytes.size() / 4);
    EXPECT_NE(run.err.find("captured 1048576 bytes (1.0 MiB) from 0x00000000 (fixed) into standard output"),
              std::string::npos) << run.err;
    // No --block is given, and the whole MiB still goes in one read; the flags show 1 for the
    // fixed address.
    EXPECT_NE(run.err.find("DBG:   Read 1048576 bytes from addr 0x00000000, flags = 0x00000001"), std::string::npos)
        << run.err;
}

// How much arrives in 0.2 seconds depends on the machine, so the test asks for more than nothing,
// a multiple of the 64 KiB block, and a report that agrees with the file.
TEST(Capture, SecondsEndTheCaptureWithWholeBlocks)
{
    const Scratch scratch;
    const Result run = underLauncher(scratch, "--boards 1", "$MVTOOL capture 0 --block 0x10000 --seconds 0.2 -o capture.bin");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t size = readBytes(scratch.file("capture.bin")).size();
    EXPECT_GT(size, 0u);
    EXPECT_EQ(size % 0x10000, 0u);
    EXPECT_NE(run.out.find("captured " + std::to_string(size) + " bytes"), std::string::npos) << run.out;
}

// Without --block a read takes about 10 ms of the board's link.
TEST(Capture, DefaultBlockFitsTheLink)
{
    struct Case {
        const char* launcher;
        const char* read;
    };
    const Case cases[] = {
        {"--boards 1 --speed super", "DBG:   Read 4194304 bytes from addr 0x00000000"},
        {"--boards 1 --speed high", "DBG:   Read 524288 bytes from addr 0x00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launcher);
        const Scratch scratch;
        const Result run = underLauncher(scratch, c.launcher, "$MVTOOL -v capture 0 --bytes 8MiB -o capture.bin");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.read), std::string::npos) << run.err;
        EXPECT_EQ(readBytes(scratch.file("capture.bin")).size(), 8u << 20);
    }
}

} // namespace
