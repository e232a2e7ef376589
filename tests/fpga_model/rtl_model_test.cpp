// The Verilated example design (examples/fpga-model) behind a virtual board,
// through the library's C interface and the real libusb.  CTest runs this
// program under morvane-sim --fpga-model with the example's library.
#include <chrono>
#include <cstdint>
#include <numeric>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvane.h"

namespace {

constexpr uint32_t IdRegister = 0x00, Scratch = 0x04, Status = 0x08, Seed = 0x0C, Fifo = 0x10;
constexpr uint32_t Counter = 0x14, Rate = 0x18, ProducerStatus = 0x1C;
constexpr uint32_t PatternWindow = 0x10000, StreamWindow = 0x20000;
constexpr uint32_t ProducerFull = 1u << 17, ProducerOverflow = 1u << 18, ProducerDepth = 1024;
constexpr uint32_t CyclesPerUs = 100;    // the example's default 100 MHz
constexpr uint32_t MaxIdleCycles = 20000; // its default max_idle_us=200
constexpr uint32_t DesignId = 0x4D565201, FifoEmptyValue = 0x0BADF1F0;
constexpr uint32_t StatusEmpty = 1u << 8, StatusFull = 1u << 9, StatusOverflow = 1u << 10;
constexpr int Fixed = 1; // flags bit 0: one fixed address

class RtlModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(MvInit(), 0);
        int count = 0;
        ASSERT_EQ(MvEnumerate(0x04b4, 0x00f1, &count), 0);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(MvOpen(0, &handle), 0);
        ASSERT_EQ(MvResetFpga(handle), 0); // the design's state does not carry from test to test
    }
    void TearDown() override { MvCleanup(); }

    uint32_t reg(uint32_t address)
    {
        uint32_t value = 0xdeadbeef;
        EXPECT_EQ(MvReadRegister(handle, address, &value), 0) << "register 0x" << std::hex << address;
        return value;
    }

    std::vector<uint32_t> readWords(uint32_t address, std::size_t words, int flags)
    {
        std::vector<uint32_t> data(words, 0xdeadbeef);
        EXPECT_EQ(MvReadBlock(handle, address, data.data(), static_cast<int>(words * 4), flags), 0);
        return data;
    }

    int handle = 0;
};

TEST_F(RtlModel, RegistersAnswerAsTheDesignSays)
{
    EXPECT_EQ(reg(IdRegister), DesignId);
    EXPECT_EQ(reg(Scratch), 0u);
    ASSERT_EQ(MvWriteRegister(handle, Scratch, 0xA5A5F00D), 0);
    EXPECT_EQ(reg(Scratch), 0xA5A5F00Du);
    ASSERT_EQ(MvWriteRegister(handle, IdRegister, 0x12345678), 0); // read only: accepted, ignored
    EXPECT_EQ(reg(IdRegister), DesignId);
    EXPECT_EQ(reg(Status), StatusEmpty);
}

TEST_F(RtlModel, ResetClearsTheDesign)
{
    ASSERT_EQ(MvWriteRegister(handle, Scratch, 7), 0);
    ASSERT_EQ(MvResetFpga(handle), 0);
    EXPECT_EQ(reg(Scratch), 0u);
}

TEST_F(RtlModel, FifoFillsAndDrainsInOrderThroughOneFixedAddress)
{
    std::vector<uint32_t> words{11, 22, 33, 44, 55};
    ASSERT_EQ(MvWriteBlock(handle, Fifo, words.data(), 20, Fixed), 0);
    EXPECT_EQ(reg(Status), 5u);
    EXPECT_EQ(readWords(Fifo, 3, Fixed), (std::vector<uint32_t>{11, 22, 33}));
    EXPECT_EQ(readWords(Fifo, 4, Fixed), (std::vector<uint32_t>{44, 55, FifoEmptyValue, FifoEmptyValue}));
    EXPECT_EQ(reg(Status), StatusEmpty);
}

TEST_F(RtlModel, FifoOverflowIsStickyUntilStatusIsWritten)
{
    std::vector<uint32_t> words(17);
    std::iota(words.begin(), words.end(), 100u);
    ASSERT_EQ(MvWriteBlock(handle, Fifo, words.data(), 17 * 4, Fixed), 0);
    EXPECT_EQ(reg(Status), 16u | StatusFull | StatusOverflow);
    std::vector<uint32_t> first16(words.begin(), words.end() - 1);
    EXPECT_EQ(readWords(Fifo, 16, Fixed), first16); // the 17th was dropped
    EXPECT_EQ(reg(Status), StatusEmpty | StatusOverflow);
    ASSERT_EQ(MvWriteRegister(handle, Status, 0), 0);
    EXPECT_EQ(reg(Status), StatusEmpty);
}

TEST_F(RtlModel, PatternStreamCountsOnAcrossBlocks)
{
    ASSERT_EQ(MvWriteRegister(handle, Seed, 0xFFFFFF00), 0);
    // 3 packets and a piece, incrementing addresses through the window.
    const std::size_t words = 3 * 2048 + 5;
    const auto block = readWords(PatternWindow, words, 0);
    std::vector<uint32_t> expected(words);
    std::iota(expected.begin(), expected.end(), 0xFFFFFF00u); // wraps at 2^32
    EXPECT_EQ(block, expected);
    const uint32_t next = 0xFFFFFF00u + static_cast<uint32_t>(words);
    EXPECT_EQ(readWords(PatternWindow, 2, Fixed), (std::vector<uint32_t>{next, next + 1}));
    EXPECT_EQ(reg(Seed), 0xFFFFFF00u);
}

// A partial last word reaches the AXI4-Lite slave with WSTRB for its bytes only.
TEST_F(RtlModel, PartialWordsWriteOnlyTheirBytes)
{
    for (const auto& [length, expected] : {std::pair{1, 0x112233AAu}, {2, 0x1122BBAAu}, {3, 0x11CCBBAAu}}) {
        ASSERT_EQ(MvWriteRegister(handle, Scratch, 0x11223344), 0);
        uint8_t bytes[] = {0xAA, 0xBB, 0xCC, 0xDD};
        ASSERT_EQ(MvWriteBlock(handle, Scratch, bytes, length, 0), 0);
        EXPECT_EQ(reg(Scratch), expected) << length << " bytes";
    }
}

// The design's clock runs while the host is idle, up to the idle limit per gap.
TEST_F(RtlModel, CounterRunsThroughIdleTimeUpToTheLimit)
{
    const uint32_t before = reg(Counter);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    const uint32_t after = reg(Counter);
    EXPECT_GE(after - before, 100 * CyclesPerUs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t later = reg(Counter);
    // 20 ms would be 2 000 000 cycles: the gap is clocked for its first 200 us only.
    EXPECT_LT(later - after, 2 * MaxIdleCycles);
}

TEST_F(RtlModel, ProducerFillsItsFifoAtItsRateAndFlagsTheOverflow)
{
    EXPECT_EQ(readWords(StreamWindow, 2, Fixed), (std::vector<uint32_t>{FifoEmptyValue, FifoEmptyValue}));
    ASSERT_EQ(MvWriteRegister(handle, Rate, 2), 0); // a word every 20 ns: 10 000 in an idle gap
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(reg(ProducerStatus), ProducerDepth | ProducerFull | ProducerOverflow);
    std::vector<uint32_t> numbers(ProducerDepth);
    std::iota(numbers.begin(), numbers.end(), 0u);
    EXPECT_EQ(readWords(StreamWindow, ProducerDepth, Fixed), numbers); // what came after was dropped
    ASSERT_EQ(MvWriteRegister(handle, Rate, 0), 0);
    ASSERT_EQ(MvWriteRegister(handle, ProducerStatus, 0), 0);
    const uint32_t status = reg(ProducerStatus);
    EXPECT_EQ(status & ProducerOverflow, 0u) << std::hex << status;
    const uint32_t level = status & 0xffff;
    ASSERT_GT(level, 0u);
    const auto rest = readWords(StreamWindow, level, Fixed);
    EXPECT_GT(rest.front(), ProducerDepth); // the dropped numbers are a gap
    EXPECT_EQ(rest.back() - rest.front(), level - 1);
}

TEST_F(RtlModel, UndecodedAddressFailsThatCallOnly)
{
    uint32_t value = 0;
    const int id = MvReadRegister(handle, 0x20, &value);
    ASSERT_NE(id, 0);
    char text[MV_TEXT_BUFFER_SIZE];
    MvGetLastErrorText(id, text);
    EXPECT_NE(std::string(text).find("Failed to read data from device"), std::string::npos) << text;
    EXPECT_NE(MvWriteRegister(handle, PatternWindow, 1), 0); // the window is read only
    EXPECT_EQ(reg(IdRegister), DesignId);
}

} // namespace
