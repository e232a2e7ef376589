// mv::SharedMutex, the lock of the call frame and of the keyed tables:
// readers share it, a writer has it alone, and a waiting writer goes before
// readers that come after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>

#include "shared_mutex.h"

namespace {

using namespace std::chrono_literals;

TEST(SharedMutex, ReadersShareIt)
{
    mv::SharedMutex mutex;
    std::shared_lock first(mutex);
    std::atomic<bool> secondIn{false};
    std::jthread reader([&] {
        std::shared_lock second(mutex);
        secondIn = true;
    });
    reader.join();
    EXPECT_TRUE(secondIn) << "a second reader waited for the first";
}

TEST(SharedMutex, AWriterHasItAlone)
{
    mv::SharedMutex mutex;
    std::atomic<bool> readerIn{false};
    std::unique_lock writer(mutex);
    std::jthread reader([&] {
        std::shared_lock shared(mutex);
        readerIn = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(readerIn) << "a reader came in beside the writer";
    writer.unlock();
    reader.join();
    EXPECT_TRUE(readerIn);
}

TEST(SharedMutex, AWaitingWriterGoesBeforeLaterReaders)
{
    mv::SharedMutex mutex;
    std::atomic<int> order{0};
    std::atomic<int> writerTurn{0}, laterReaderTurn{0};
    std::shared_lock first(mutex);
    std::jthread writer([&] {
        std::unique_lock exclusive(mutex);
        writerTurn = ++order;
    });
    std::this_thread::sleep_for(100ms); // the writer now waits for the first reader
    std::jthread laterReader([&] {
        std::shared_lock shared(mutex);
        laterReaderTurn = ++order;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(laterReaderTurn, 0) << "a later reader passed the waiting writer";
    first.unlock();
    writer.join();
    laterReader.join();
    EXPECT_EQ(writerTurn, 1);
    EXPECT_EQ(laterReaderTurn, 2);
}

} // namespace
