// readFile() and Fpga::load(): reading raw design files and reversing bit order.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "fpga.h"
#include "global.h"
#include "morvane.h"
#include "regular_file.h"

namespace fs = std::filesystem;

namespace {

class DesignFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "morvane-design-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path dir_;
};

// Reversal by shifting each bit to its mirrored place, apart from the library's table.
uint8_t mirrored(unsigned value)
{
    unsigned result = 0;
    for (int bit = 0; bit < 8; ++bit)
        result |= ((value >> bit) & 1u) << (7 - bit);
    return static_cast<uint8_t>(result);
}

} // namespace

TEST_F(DesignFile, LoadReversesBitOrderOfEachByte)
{
    Fpga fpga;
    fpga.load(write("small.bin", {0x01, 0x12, 0xAA, 0x0F, 0x30}));
    EXPECT_EQ(fpga.design, (std::vector<uint8_t>{0x80, 0x48, 0x55, 0xF0, 0x0C}));
}

TEST_F(DesignFile, LoadReversesAllByteValues)
{
    std::vector<uint8_t> all(256), expected(256);
    for (unsigned value = 0; value < 256; ++value) {
        all[value] = static_cast<uint8_t>(value);
        expected[value] = mirrored(value);
    }
    Fpga fpga;
    fpga.load(write("all.bin", all));
    EXPECT_EQ(fpga.design, expected);
}

TEST_F(DesignFile, EmptyFileGivesEmptyDesign)
{
    Fpga fpga;
    fpga.design = {1, 2, 3};
    fpga.load(write("empty.bin", {}));
    EXPECT_TRUE(fpga.design.empty());
}

TEST_F(DesignFile, LoadWritesDebugLine)
{
    const std::string path = write("logged.bin", {0x01});
    const int savedLevel = LogLevel;
    LogLevel = 3;
    ::testing::internal::CaptureStdout();
    Fpga().load(path);
    const std::string output = ::testing::internal::GetCapturedStdout();
    LogLevel = savedLevel;
    EXPECT_EQ(output, "DBG: Read FPGA design from: " + path + "\n");
}

TEST_F(DesignFile, MissingFileKeepsRelativePathAndPreviousDesign)
{
    Fpga fpga;
    fpga.design = {7, 8, 9};
    EXPECT_TRUE(raisesWith([&] { fpga.load("some/rel/path"); }, "Can't open file: some/rel/path"));
    EXPECT_EQ(fpga.design, (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(DesignFile, RefusesWhatIsNotARegularFile)
{
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir_.string(), fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        // A FIFO with no writer must not block the open: run it aside and, if
        // it does hang, release it by opening the write end before failing.
        auto outcome = std::async(std::launch::async, [&] {
            return raisesWith([&] { readFile(path); }, "Not a regular file: " + path);
        });
        if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "readFile hangs";
            outcome.wait();
            ::close(writer);
            continue;
        }
        EXPECT_TRUE(outcome.get());
    }
}

// The open refuses a FIFO without waiting, but the reads of a regular file
// must wait for data: a descriptor left non-blocking turns EAGAIN from a file
// system that honours the flag into "Failed to read file".
TEST_F(DesignFile, RegularFileIsReadThroughABlockingDescriptor)
{
    const std::string path = write("blocking.bin", {1, 2, 3});
    const RegularFile file = openRegularFile(path);
    const int flags = ::fcntl(file.descriptor.get(), F_GETFL);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(file.descriptor.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(file.size, 3u);
}

// Sysfs files report a size of a page but deliver only their text: the same
// short read that a file shrinking between fstat and read would give.
TEST(ReadFile, RefusesFileDeliveringLessThanItsSize)
{
    const std::string path = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 4096)
        GTEST_SKIP() << "no sysfs file with a page-sized stat size";
    EXPECT_TRUE(raisesWith([&] { readFile(path); }, "Failed to read file: " + path));
}

// The read loop through a fake source: pieces, interruptions, early end, errors.
namespace {

struct FakeSource {
    std::vector<long> results; // per call: bytes delivered, or -1 with err
    int err = 0;
    std::size_t call = 0;
    std::size_t largestRequest = 0;
    uint8_t next = 0;

    long operator()(uint8_t* buffer, std::size_t count)
    {
        largestRequest = std::max(largestRequest, count);
        const long result = call < results.size() ? results[call++] : 0;
        if (result < 0) {
            errno = err;
            return -1;
        }
        for (long i = 0; i < result; ++i)
            buffer[i] = next++;
        return result;
    }
};

} // namespace

TEST(ReadFully, CollectsPiecesAndRetriesInterruptions)
{
    FakeSource source{{3, -1, 4, 3}, EINTR};
    std::vector<uint8_t> out(10);
    ASSERT_TRUE(readFully(source, out.data(), out.size()));
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(source.call, 4u);
}

TEST(ReadFully, FailsOnEarlyEndOrError)
{
    struct Case {
        const char* name;
        FakeSource source;
    };
    for (Case c : {Case{"end of data", {{4, 0}}}, Case{"read error", {{4, -1}, EIO}}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(10);
        EXPECT_FALSE(readFully(c.source, out.data(), out.size()));
    }
}

TEST(ReadFully, AsksForAtMostOneGibibytePerCall)
{
    // The fake delivers nothing, so the buffer is never written.
    FakeSource source{{0}};
    EXPECT_FALSE(readFully(source, nullptr, std::size_t{5} << 30));
    EXPECT_EQ(source.largestRequest, std::size_t{1} << 30);
}
