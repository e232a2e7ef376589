// The order a replayed board answers in, asked as the bus asks it: a read's
// data request submitted behind its header, recorded that way or not.
#include <gtest/gtest.h>

#include <vector>

#include "board.h"
#include "replay_board.h"

namespace {

using namespace mvsim;
using namespace mvsim::replay;

RecordedUrb bulk(uint8_t endpoint, uint64_t submitted, uint64_t completed, uint32_t length)
{
    RecordedUrb urb;
    urb.endpoint = endpoint;
    urb.submitFrame = submitted;
    urb.completeFrame = completed;
    urb.length = length;
    urb.actual = length;
    if (!urb.isIn()) {
        urb.out.assign(length, 0x5a);
        urb.outLength = length;
    } else {
        urb.in.assign(length, 0xa5);
    }
    return urb;
}

ReplayBoard boardOf(std::vector<RecordedUrb> requests)
{
    Script script;
    script.requests = std::move(requests);
    return ReplayBoard(std::move(script), {});
}

// The bus asks about a bulk IN only once the OUT submitted before it is done.
void readAsTheBusAsks(ReplayBoard& board)
{
    std::vector<uint8_t> header(16, 0x5a), data(64);
    std::size_t actual = 0;
    EXPECT_EQ(board.bulkOut(0x02, header, actual), UsbStatus::Ok);
    EXPECT_EQ(actual, header.size());
    EXPECT_EQ(board.bulkIn(0x86, data, actual), UsbStatus::Ok);
    EXPECT_EQ(actual, data.size());
    EXPECT_EQ(data.back(), 0xa5);
    EXPECT_TRUE(board.divergences().empty()) << board.divergences().front().text();
}

TEST(AnswerOrder, AHeaderIsAnsweredBeforeTheDataRequestRecordedBehindIt)
{
    ReplayBoard board = boardOf({bulk(0x02, 1, 3, 16), bulk(0x86, 2, 4, 64)});
    readAsTheBusAsks(board);
}

TEST(AnswerOrder, ARecordingOfOneRequestAtATimeReplaysAlike)
{
    ReplayBoard board = boardOf({bulk(0x02, 1, 2, 16), bulk(0x86, 3, 4, 64)});
    readAsTheBusAsks(board);
}

TEST(AnswerOrder, AnAnswerRecordedAfterAnOutStillWaitsForIt)
{
    // The data request went first; its answer came after the header.
    ReplayBoard board = boardOf({bulk(0x86, 1, 4, 64), bulk(0x02, 2, 3, 16)});
    std::vector<uint8_t> header(16, 0x5a), data(64);
    std::size_t actual = 0;
    EXPECT_EQ(board.bulkIn(0x86, data, actual), UsbStatus::Pending);
    EXPECT_EQ(board.bulkOut(0x02, header, actual), UsbStatus::Ok);
    EXPECT_EQ(board.bulkIn(0x86, data, actual), UsbStatus::Ok);
}

TEST(AnswerOrder, AHeaderAfterAMissingDataRequestWaitsAndIsNamed)
{
    ReplayBoard board = boardOf({bulk(0x02, 1, 2, 16), bulk(0x86, 3, 4, 64), bulk(0x02, 5, 6, 16)});
    std::vector<uint8_t> header(16, 0x5a);
    std::size_t actual = 0;
    EXPECT_EQ(board.bulkOut(0x02, header, actual), UsbStatus::Ok);
    EXPECT_EQ(board.bulkOut(0x02, header, actual), UsbStatus::Pending);
    board.discarded(0x02);
    ASSERT_EQ(board.divergences().size(), 1u);
    EXPECT_EQ(board.divergences().front().frame, 5u);
    EXPECT_NE(board.divergences().front().came.find("frame 3's bulk IN 0x86 64 bytes"), std::string::npos)
        << board.divergences().front().text();
}

} // namespace
