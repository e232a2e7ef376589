// The library through its exported interface on this machine's real libusb,
// which sees no USB device here.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libusb10.h"
#include "morvane.h"

namespace {

// Id of the first recorded error. ErrorIdsCountUpAndTextsAreCollectedOnce expects this value and
// the next one, so it needs the error counter still at its start when it runs.
constexpr int First = -833531904;

// Takes the text of an error id out of the library. The buffer starts full of 'x', so a zero in
// its last byte can only have been written by the call. A second call with the same id returns an
// empty string, so tests that compare a text twice must keep the first result.
std::string collect(int id)
{
    std::vector<char> buffer(MV_TEXT_BUFFER_SIZE, 'x');
    MvGetLastErrorText(id, buffer.data());
    EXPECT_EQ(buffer.back(), '\0');
    return std::string(buffer.data());
}

// Looks at the whole buffer, where collect would stop at the first zero and miss leftovers behind
// it.
bool allZero(const std::vector<char>& buffer)
{
    for (char c : buffer)
        if (c != '\0')
            return false;
    return true;
}

class Library : public testing::Test {
protected:
    void TearDown() override
    {
        // The context and the log level are global to the process, so each test puts them back for
        // the next one. This runs after tests without MvInit too, and the result is not checked.
        MvCleanup();
        MvSetLogLevel(2);
    }
};

TEST_F(Library, VersionWorksBeforeInit)
{
    // The results expected for minor and patch are 0, so the variables start at -1 to show that
    // the call wrote them.
    int major = -1, minor = -1, patch = -1;
    EXPECT_EQ(MvGetVersion(&major, &minor, &patch), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(patch, 0);
    EXPECT_EQ(LogLevel, 2);
}

TEST_F(Library, InitCleanupInitOnTheRealLibusb)
{
    ASSERT_EQ(MvInit(), 0);
    // An empty list, not an exception, is the answer of a running layer that finds no device.
    EXPECT_TRUE(UsbDevice::enumerate().empty());
    int count = -1;
    EXPECT_EQ(MvEnumerate(0x04b4, 0x00f1, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(MvCleanup(), 0);
    EXPECT_EQ(MvCleanup(), 0); // a second cleanup ends nothing twice
    ASSERT_EQ(MvInit(), 0);
    EXPECT_TRUE(UsbDevice::enumerate().empty());
    EXPECT_EQ(MvCleanup(), 0);
}

// Counts this process's entries in /proc/self/fd. The descriptor that the iteration itself opens
// is counted as well, so only the difference between two counts has a meaning.
std::size_t openDescriptors()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// Each libusb context holds descriptors of its own: a second MvInit that made
// a new one would use up the process's descriptors within a few hundred calls.
TEST_F(Library, RepeatedInitKeepsTheRunningContext)
{
    ASSERT_EQ(MvInit(), 0);
    // Kept to compare identity: an init that closed the old context and opened another could leave
    // the descriptor count unchanged.
    libusb_context* const running = _ctx;
    const std::size_t before = openDescriptors();
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(MvInit(), 0) << "call " << i;
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(_ctx, running);
    int count = -1;
    EXPECT_EQ(MvEnumerate(0x04b4, 0x00f1, &count), 0);
    // The context is not counted per init: after 301 successful calls of MvInit a single cleanup
    // leaves the layer uninitialized.
    ASSERT_EQ(MvCleanup(), 0); // one cleanup ends it
    EXPECT_FALSE(UsbDevice::initialized());
}

TEST_F(Library, UsbLayerIsNotTouchedBeforeInitOrAfterCleanup)
{
    // A failed call must leave the output alone, so the 77 has to survive.
    int count = 77;
    // The pattern leaves the source line open, so edits to libusb10.cpp do not break the test.
    // regex_match still needs the whole text to fit.
    const std::regex notInitialized(R"(USB layer not initialized\. \[baseapi/src/libusb10\.cpp:\d+\])");
    int id = MvEnumerate(0x04b4, 0x00f1, &count);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(std::regex_match(collect(id), notInitialized));
    EXPECT_EQ(count, 77);

    // Brings the layer up and down again, to show that the state after a cleanup gives the same
    // error as the state before the first init.
    ASSERT_EQ(MvInit(), 0);
    ASSERT_EQ(MvCleanup(), 0);
    id = MvEnumerate(0x04b4, 0x00f1, &count);
    EXPECT_TRUE(std::regex_match(collect(id), notInitialized));
    // The C++ layer below throws where the exported function returns an id.
    EXPECT_THROW(UsbDevice::enumerate(), std::runtime_error);
}

TEST_F(Library, ErrorIdsCountUpAndTextsAreCollectedOnce)
{
    int handle = 5;
    // Nothing was enumerated, so even index 0 is outside the list, and -1 is below it.
    const int first = MvOpen(0, &handle);
    const int second = MvOpen(-1, &handle);
    EXPECT_EQ(first, First);
    EXPECT_EQ(second, First + 1);
    EXPECT_EQ(handle, 5);

    const std::regex outOfRange(R"(Enum id out of range\. \[baseapi/src/morvane\.cpp:\d+\])");
    EXPECT_TRUE(std::regex_match(collect(second), outOfRange)); // any order, any thread
    EXPECT_TRUE(std::regex_match(collect(first), outOfRange));
    // Collecting removes the text, so the second request for this id finds nothing.
    EXPECT_EQ(collect(first), "");

    // 0 means success, First + 2 is the id the next error would get, and 12345 was not handed out.
    // None has a text, and the buffer must come back zeroed to its end.
    for (int unknown : {0, First + 2, 12345}) {
        std::vector<char> buffer(MV_TEXT_BUFFER_SIZE, 'x');
        MvGetLastErrorText(unknown, buffer.data());
        EXPECT_TRUE(allZero(buffer)) << unknown;
    }
    // This id has a text that collecting does not use up, unlike the ids of recorded errors.
    EXPECT_FALSE(collect(MV_ERROR_UNRECORDED).empty());
    EXPECT_FALSE(collect(MV_ERROR_UNRECORDED).empty());
}

// A long path gives a long "Can't open file: " text, reported before the handle.
TEST_F(Library, TextsAreCutAfter16383Bytes)
{
    // No board is open as handle 1. The test works because the file is opened before the handle is
    // looked up.
    const std::string shortText = collect(MvProgramFpgaFromBin(1, "x"));
    ASSERT_TRUE(shortText.starts_with("Can't open file: x [")) << shortText;
    // All of the text except the one-byte path "x": the words before it and the source location
    // after it.
    const std::size_t overhead = shortText.size() - 1;
    const std::size_t fits = MV_TEXT_BUFFER_SIZE - 1 - overhead; // a path that makes the text 16383 bytes

    const std::string whole = collect(MvProgramFpgaFromBin(1, std::string(fits, 'p').c_str()));
    EXPECT_EQ(whole.size(), 16383u);
    EXPECT_TRUE(whole.ends_with("]"));

    // Both failures arise at the same place in the source, so the location of the short text also
    // ends the long one.
    const std::string location = shortText.substr(shortText.find(" ["));
    const std::string longer = "Can't open file: " + std::string(fits + 1, 'p') + location;
    // One byte more makes a text of 16384 bytes. It loses its last character, the closing bracket,
    // and the final buffer byte stays free for the terminator.
    EXPECT_EQ(collect(MvProgramFpgaFromBin(1, std::string(fits + 1, 'p').c_str())), longer.substr(0, 16383));
}

// The design's byte count travels as an int: a file of 2^31 bytes cannot be
// sent and is refused (a sparse file, so the disk holds nothing of it).
TEST_F(Library, DesignFileOf2GiBIsRefused)
{
    const std::string path = testing::TempDir() + "morvane-huge-design.bin";
    {
        // The inner block closes the stream, so the file has its full size before the library
        // opens it.
        std::ofstream file(path, std::ios::binary);
        // Writing one byte at offset 2147483647 gives a size of 2147483648, one more than the
        // largest int.
        file.seekp((std::streamoff{1} << 31) - 1);
        file.put('\0');
    }
    EXPECT_EQ(collect(MvProgramFpgaFromBin(1, path.c_str())), "bad numeric conversion: positive overflow");
    std::remove(path.c_str());
}

TEST_F(Library, HandleCallWithUnknownHandleLogsThenFails)
{
    // Debug lines appear from level 3 up.
    MvSetLogLevel(3);
    uint32_t value = 0xDEADBEEF;
    testing::internal::CaptureStdout();
    const int id = MvReadRegister(1234, 0x10, &value);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DBG:   Read register 0x00000010\n");
    EXPECT_TRUE(std::regex_match(collect(id), std::regex(R"(Invalid handle\. \[baseapi/src/object_manager\.h:\d+\])")));
    // The register value is left alone when the handle is unknown.
    EXPECT_EQ(value, 0xDEADBEEFu);
}

// The example error text that the README, morvane.h and the Python binding
// cite is the text the library gives, source line included.
TEST_F(Library, TheDocumentsCiteTheRealTextOfAnUnknownHandle)
{
    const std::string real = collect(MvClose(1234));
    for (const char* document : {"README.md", "include/morvane.h", "python/morvane/errors.py"}) {
        std::ifstream file(std::string(MORVANE_SOURCE_DIR) + "/" + document);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::smatch cited;
        // A docstring may wrap the line between the message and its place.
        ASSERT_TRUE(std::regex_search(text, cited, std::regex(R"(Invalid handle\.\s+(\[[^\]]*\]))"))) << document;
        EXPECT_EQ("Invalid handle. " + cited.str(1), real) << document;
    }
}

// The debug lines of calls from 8 threads at once come out whole, each one
// the line of one call.
TEST_F(Library, DebugLinesOfManyThreadsStayWhole)
{
    constexpr int Threads = 8, CallsEach = 2000;
    MvSetLogLevel(3);
    testing::internal::CaptureStdout();
    {
        // The vector's end joins all threads, so no call is still printing when the captured
        // output is taken.
        std::vector<std::jthread> callers;
        for (int t = 0; t < Threads; ++t)
            callers.emplace_back([t] {
                for (int i = 0; i < CallsEach; ++i) {
                    uint32_t value = 0;
                    // Every call fails and records an error. Collecting it at once keeps 16000
                    // texts from piling up.
                    collect(MvReadRegister(1234, static_cast<uint32_t>(t), &value)); // each id once
                }
            });
    }
    const std::string output = testing::internal::GetCapturedStdout();
    std::vector<int> lines(Threads, 0);
    std::istringstream stream(output);
    int malformed = 0;
    for (std::string line; std::getline(stream, line);) {
        // Starts outside the range of thread numbers, so a line that sscanf cannot parse counts as
        // malformed.
        unsigned address = Threads;
        std::sscanf(line.c_str(), "DBG:   Read register 0x%x", &address);
        char expected[40];
        // The line is built again from the parsed address and compared as a whole. sscanf alone
        // would accept a line with another one stuck to its end.
        std::snprintf(expected, sizeof expected, "DBG:   Read register 0x%08x", address);
        if (address < Threads && line == expected)
            ++lines[address];
        else
            ++malformed;
    }
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(lines, std::vector<int>(Threads, CallsEach));
}

TEST_F(Library, SetTimeoutLineShowsTheValueUnsigned)
{
    MvSetLogLevel(3);
    testing::internal::CaptureStdout();
    // This is the largest 32-bit unsigned value, which a signed format would print as -1.
    const int id = MvSetTimeout(1234, 4294967295u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DBG:   Set timeout to 4294967295 ms.\n");
    EXPECT_TRUE(std::regex_match(collect(id), std::regex(R"(Invalid handle\. \[baseapi/src/object_manager\.h:\d+\])")));
}

TEST_F(Library, NegativeLengthIsReportedBeforeTheHandle)
{
    MvSetLogLevel(3);
    char data[4] = {};
    testing::internal::CaptureStdout();
    // The log line comes first and shows the length as given, with flags of -1 as 0xffffffff. Then
    // the length fails its conversion, before handle 1234 is looked up.
    const int read = MvReadBlock(1234, 0, data, -1, -1);
    const int write = MvWriteBlock(1234, 0xFFFFFFFF, data, -20, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DBG:   Read -1 bytes from addr 0x00000000, flags = 0xffffffff\n"
              "DBG:   Write -20 bytes to addr 0xffffffff, flags = 0x00000002\n");
    EXPECT_EQ(collect(read), "bad numeric conversion: negative overflow");
    EXPECT_EQ(collect(write), "bad numeric conversion: negative overflow");
}

TEST_F(Library, NullUserIdIsRefusedBeforeTheHandle)
{
    const int id = MvSetUserId(1234, nullptr);
    ASSERT_NE(id, 0);
    const std::string text = collect(id);
    EXPECT_FALSE(text.empty());
    // The wording is left open; what counts is that the refusal is not the one for an unknown
    // handle.
    EXPECT_EQ(text.find("Invalid handle."), std::string::npos);
}

TEST(CheckError, TextsNameTheLibusbError)
{
    struct Case {
        int code;
        const char* expected;
    };
    for (const Case& c : {Case{LIBUSB_ERROR_TIMEOUT, "msg: LIBUSB_ERROR_TIMEOUT"},
                          Case{LIBUSB_ERROR_ACCESS, "msg: LIBUSB_ERROR_ACCESS"},
                          Case{LIBUSB_ERROR_NO_DEVICE, "msg: LIBUSB_ERROR_NO_DEVICE"},
                          Case{LIBUSB_ERROR_BUSY, "msg: LIBUSB_ERROR_BUSY"}}) {
        try {
            checkError(c.code, "msg");
            // Records the failure without leaving the test, so the other codes are still tried.
            ADD_FAILURE() << "no error for " << c.code;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.expected);
        }
    }
    // libusb reports errors as negative numbers. Zero and positive results, such as a count of 42,
    // must pass.
    EXPECT_NO_THROW(checkError(0, "msg"));
    EXPECT_NO_THROW(checkError(42, "msg"));
}

TEST(EndpointAddress, DirectionBitAndLowByte)
{
    // The number is cut to its low byte and direction in sets bit 0x80, so 0x106 becomes 0x06 and
    // then 0x86. Direction out does not clear the bit: 0x82 stays 0x82.
    EXPECT_EQ(LibUsb10Device::endpointAddress(true, 6), 0x86);
    EXPECT_EQ(LibUsb10Device::endpointAddress(false, 2), 0x02);
    EXPECT_EQ(LibUsb10Device::endpointAddress(true, 0x106), 0x86);
    EXPECT_EQ(LibUsb10Device::endpointAddress(false, 0x82), 0x82);
}

} // namespace
