// A board's bus rate: the pacing rule, then a board paced through libusb.
#include <gtest/gtest.h>

#include <chrono>

#include "libusb_session.h"
#include "link_pace.h"
#include "virtual_board_test.h"

namespace mvsim::test {
namespace {

using namespace std::chrono_literals;
using Clock = LinkPace::Clock;

TEST(LinkPace, TransfersCrossOneAfterAnotherAndAnIdleBusSavesNothing)
{
    const Clock::time_point t0{1s};
    LinkPace pace(1e6); // 1 MB/s: 1000 bytes take 1 ms
    EXPECT_EQ(pace.carry(1000, t0), t0 + 1ms);
    EXPECT_EQ(pace.carry(500, t0), t0 + 1500us);        // queued behind the first
    EXPECT_EQ(pace.carry(0, t0 + 1ms), t0 + 1500us);     // nothing to carry, the queue stays
    EXPECT_EQ(pace.carry(2000, t0 + 10ms), t0 + 12ms);  // the bus idled: no credit from it
    // Handed over 0.5 ms after the last one ended: the host's turnaround,
    // which the schedule absorbs, as a busy bus carries on meanwhile.
    EXPECT_EQ(pace.carry(1000, t0 + 12500us), t0 + 13ms);
    // A host slower than the bus: never done before it is handed over.
    EXPECT_EQ(pace.carry(500, t0 + 14ms), t0 + 14ms);
    EXPECT_EQ(pace.carry(1000, t0 + 14ms + LinkPace::HostTurnaround), t0 + 14ms + LinkPace::HostTurnaround + 1ms)
        << "a pause past the turnaround: the bus idled";

    LinkPace unlimited(0);
    EXPECT_FALSE(unlimited.limited());
    EXPECT_EQ(unlimited.carry(1 << 24, t0), t0);
}

class LinkRate : public VirtualBoardTest {};

// Both directions share the bus: a write and a read of 1 MiB, each with its
// 8 KiB header packet, take at least their bytes / rate, and arrive whole.
TEST_F(LinkRate, BulkDataTakesAtLeastItsTimeOnTheBus)
{
    BoardConfig config;
    config.linkRate = 20e6;
    addBoard(config);
    LibusbSession usb;
    Handle handle = usb.openClaimed(0);
    ASSERT_TRUE(handle);

    constexpr std::size_t Size = 1 << 20;
    const std::vector<uint8_t> data = pattern(Size, 21);
    std::vector<uint8_t> back;
    const auto start = Clock::now();
    ASSERT_EQ(blockWrite(handle.get(), 0x2000, data), 0);
    ASSERT_EQ(blockRead(handle.get(), 0x2000, Size, back), 0);
    const std::chrono::duration<double> took = Clock::now() - start;

    EXPECT_TRUE(back == data);
    const double busSeconds = static_cast<double>(2 * (Size + 8192)) / config.linkRate;
    EXPECT_GE(took.count(), busSeconds) << "a 20 MB/s bus needs " << busSeconds << " s";
}

} // namespace
} // namespace mvsim::test
