// A thread cancelled inside a call: the call frame lets the cancellation's
// unwind pass, so the process lives on and every lock the call held is free.
#include <pthread.h>

#include <chrono>
#include <thread>

#include "board_test.h"
#include "watchdog.h"

namespace {

using namespace std::chrono_literals;

struct Configuration {
    int handle;
    std::vector<uint8_t> design;
    bool returned = false;
};

void* configure(void* argument)
{
    auto& job = *static_cast<Configuration*>(argument);
    MvProgramFpgaFromMemory(job.handle, job.design.data(), static_cast<int>(job.design.size()), 0);
    job.returned = true;
    return nullptr;
}

class Cancellation : public BoardTest {
protected:
    // Waits until the board has answered request 5: the call then sleeps in
    // the 100 ms waits before and between the resets.
    void waitForDone()
    {
        const Watchdog watchdog(10s, "the configuration's Done request");
        for (;;) {
            for (const auto& e : completed(board(0).events(), mvsim::Event::Kind::Control))
                if (e.setup.request == 5)
                    return;
            std::this_thread::sleep_for(1ms);
        }
    }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool AddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitizer = false;
#endif

TEST_F(Cancellation, ThreadCancelledDuringTheConfigurationWaitsLeavesTheLocksFree)
{
    if (AddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer takes its own sigaltstack call during a cancellation's unwind for a "
                        "stack overflow, in any program (google/sanitizers issue 1399)";
    const int h = openOne();
    Configuration job{h, std::vector<uint8_t>(4000, 0x5A)};
    pthread_t worker{};
    ASSERT_EQ(pthread_create(&worker, nullptr, configure, &job), 0);
    waitForDone();
    std::this_thread::sleep_for(50ms); // the middle of the first wait, away from any USB call
    ASSERT_EQ(pthread_cancel(worker), 0);
    void* outcome = nullptr;
    ASSERT_EQ(pthread_join(worker, &outcome), 0);
    EXPECT_EQ(outcome, PTHREAD_CANCELED);
    EXPECT_FALSE(job.returned);

    const Watchdog watchdog(10s, "the calls after the cancelled one");
    // The board's own lock: a call on the same board goes through.
    ASSERT_EQ(MvWriteRegister(h, 0x10, 0xA5A5), 0);
    uint32_t value = 0;
    ASSERT_EQ(MvReadRegister(h, 0x10, &value), 0);
    EXPECT_EQ(value, 0xA5A5u);
    // The global lock: exclusive calls return.
    int again = 0;
    EXPECT_EQ(message(MvOpen(0, &again)), "Device already open.");
    ASSERT_EQ(MvClose(h), 0);
    ASSERT_EQ(MvOpen(0, &again), 0);
    EXPECT_EQ(MvWriteRegister(again, 0x10, 1), 0);
}

} // namespace
