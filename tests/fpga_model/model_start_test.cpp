// A contained model starts in the background and wakes the board when it
// runs.  The board asks again at that wake, and only then: a call at the wake
// must find the model running, or the board waits for a wake that never
// comes (an FPGA configuration timed out on a loaded machine).
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <gtest/gtest.h>

#include "fpga_model_instance.h"

namespace {

using mvsim::FpgaModelSource;
using mvsim::detail::FpgaModelInstance;

TEST(ModelStart, AtItsWakeTheModelRuns)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
    bool asked = false;
    std::atomic<bool> first{true};
    FpgaModelInstance::Hooks hooks;
    // The start's wake holds on until the call was made (the model's later
    // answers wake too, and pass).
    hooks.answered = [&] {
        if (!first.exchange(false))
            return;
        std::unique_lock lock(mutex);
        woken = true;
        changed.notify_all();
        changed.wait(lock, [&] { return asked; });
    };
    FpgaModelInstance instance(FpgaModelSource{}, hooks, 0);
    FpgaModelSource contained;
    contained.path = UNRULY_MODEL;
    instance.become(contained);

    bool taken = false;
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return woken; }));
        const std::array<uint8_t, 4> word{1, 2, 3, 4};
        taken = instance.write(0x10, word, true, 0); // refused while the model is still starting
        asked = true;
        changed.notify_all();
    }
    EXPECT_TRUE(taken) << "the model was still starting when it woke the board";
}

} // namespace
