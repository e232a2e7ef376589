// Many threads on one board, on several boards, and an exclusive call waiting
// among them.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "board_test.h"

namespace {

using Clock = std::chrono::steady_clock;

class Concurrency : public BoardTest {
protected:
    // Makes the next bulk IN of a board hang until its time-out.
    void stallNextRead(std::size_t index)
    {
        mvsim::FaultRule rule;
        rule.op = mvsim::FaultOp::BulkIn;
        rule.kind = mvsim::FaultKind::Timeout;
        board(index).addFault(rule);
    }
};

TEST_F(Concurrency, RegisterReadsOfOneBoardNeverInterleave)
{
    const int h = openOne();
    constexpr int Threads = 6, Reads = 60;
    for (uint32_t t = 0; t < Threads; ++t)
        ASSERT_EQ(MvWriteRegister(h, 4 * t, 0x1000 + t), 0);
    board(0).clearRecord();

    std::atomic<int> wrong{0};
    {
        std::vector<std::jthread> threads;
        for (uint32_t t = 0; t < Threads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < Reads; ++i) {
                    uint32_t value = 0;
                    if (MvReadRegister(h, 4 * t, &value) != 0 || value != 0x1000 + t)
                        ++wrong;
                }
            });
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(board(0).counters().headerDataViolations, 0u);
    EXPECT_EQ(board(0).blockCommands().size(), std::size_t{Threads * Reads});
}

TEST_F(Concurrency, DifferentBoardsRunInParallel)
{
    const auto handles = openBoards(2);
    ASSERT_EQ(MvSetTimeout(handles[0], 600), 0);
    stallNextRead(0);

    const auto start = Clock::now();
    double slowDone = 0;
    std::jthread slow([&] {
        uint32_t value;
        MvReadRegister(handles[0], 0, &value);
        slowDone = secondsSince(start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uint32_t value;
    EXPECT_EQ(MvReadRegister(handles[1], 0, &value), 0);
    const double fastDone = secondsSince(start);
    slow.join();
    EXPECT_LT(fastDone, 0.45) << "the second board waited for the first";
    EXPECT_GE(slowDone, 0.55);
}

TEST_F(Concurrency, WaitingCloseIsNotStarvedByLaterHandleCalls)
{
    const auto handles = openBoards(3);
    ASSERT_EQ(MvSetTimeout(handles[0], 600), 0);
    stallNextRead(0);

    const auto start = Clock::now();
    std::jthread longCall([&] {
        uint32_t value;
        MvReadRegister(handles[0], 0, &value); // holds the shared lock ~600 ms
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double closeDone = 0;
    std::jthread closer([&] {
        EXPECT_EQ(MvClose(handles[2]), 0);
        closeDone = secondsSince(start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uint32_t value;
    EXPECT_EQ(MvReadRegister(handles[1], 0, &value), 0); // arrives after the close asked
    const double laterDone = secondsSince(start);
    closer.join();
    longCall.join();
    EXPECT_GE(closeDone, 0.5);
    // Without writer preference the later call would pass the waiting close at once.
    EXPECT_GE(laterDone, 0.5) << "a later shared call overtook the waiting close";
}

// Shared calls from several threads, back to back, must not keep a waiting
// exclusive call out for as long as they go on.
TEST_F(Concurrency, ExclusiveCallIsNotStarvedByAStreamOfCalls)
{
    const auto handles = openBoards(3);
    constexpr int Streams = 6;
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    std::atomic<bool> closed{false};
    std::atomic<int> calls{0};
    {
        std::vector<std::jthread> streams;
        for (int t = 0; t < Streams; ++t)
            streams.emplace_back([&, t] {
                while (!closed && Clock::now() < giveUp) {
                    uint32_t value = 0;
                    EXPECT_EQ(MvReadRegister(handles[t % 2], 0, &value), 0);
                    ++calls;
                }
            });
        while (calls < 100) // the stream runs
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(MvClose(handles[2]), 0);
        EXPECT_LT(Clock::now(), giveUp) << "the close waited until the calls stopped";
        closed = true;
    }
}

} // namespace
