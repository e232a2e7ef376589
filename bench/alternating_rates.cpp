#include "alternating_rates.h"

#include <atomic>
#include <barrier>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mvbench {

AlternatingRates alternate(int boards, int rounds, std::chrono::duration<double> phase,
                           const std::function<bool(int board)>& call)
{
    using Clock = std::chrono::steady_clock;
    // Each turn: the coordinator sets who runs and until when, every thread
    // meets at the start and at the end.
    std::barrier meet(boards + 1);
    std::atomic<bool> allRun{false}, stop{false}, failed{false};
    Clock::time_point until{};
    std::vector<long long> counts(static_cast<std::size_t>(boards));
    std::vector<std::jthread> threads;
    for (int board = 0; board < boards; ++board)
        threads.emplace_back([&, board] {
            for (;;) {
                meet.arrive_and_wait();
                if (stop)
                    return;
                long long count = 0;
                if (board == 0 || allRun)
                    for (; Clock::now() < until; ++count)
                        if (!call(board)) {
                            failed = true;
                            break;
                        }
                counts[static_cast<std::size_t>(board)] = count;
                meet.arrive_and_wait();
            }
        });

    double oneCalls = 0, manyCalls = 0, oneSeconds = 0, manySeconds = 0;
    for (int turn = 0; turn < 2 * rounds && !failed; ++turn) {
        const bool many = turn % 2 == 1;
        allRun = many;
        const auto start = Clock::now();
        until = start + std::chrono::duration_cast<Clock::duration>(phase);
        meet.arrive_and_wait();
        meet.arrive_and_wait();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        long long calls = 0;
        for (long long c : counts)
            calls += c;
        (many ? manyCalls : oneCalls) += static_cast<double>(calls);
        (many ? manySeconds : oneSeconds) += seconds;
    }
    stop = true;
    meet.arrive_and_wait();
    threads.clear();
    if (failed)
        throw std::runtime_error("a call failed while boards were measured in turns");
    return {oneCalls / oneSeconds, manyCalls / manySeconds};
}

} // namespace mvbench
