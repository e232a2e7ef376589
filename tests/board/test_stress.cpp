// Stress: 16 threads on 4 boards for about 20 s.  Twelve workers (three per
// board) run block round trips checked byte for byte and register calls; four
// others race MvEnumerate, MvClose/MvOpen of a board and MvSetTimeout against
// them.  Every error id is collected, once, and counted by its text; a
// watchdog fails the run if it hangs.  The counts are printed at the end.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board_test.h"
#include "watchdog.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t Boards = 4;
constexpr std::size_t WorkersPerBoard = 3;
constexpr std::size_t Racers = 4;
constexpr auto Duration = 20s;
constexpr std::size_t MaxBlock = 64 * 1024;
constexpr uint32_t WorkerRegion = 0x100000; // each worker's own addresses on its board
constexpr int Closed = 0; // the handle of a board while it is being reopened

// What the threads did, merged at the end.
struct Tally {
    uint64_t calls = 0;
    uint64_t checkedBytes = 0;
    uint64_t reopenings = 0;
    uint64_t wrongBytes = 0;      // round trips that came back different
    uint64_t uncollectable = 0;   // error ids without a text, or with one twice
    std::map<std::string, uint64_t> errors; // by message, without " [file:line]"

    void add(const Tally& other)
    {
        calls += other.calls;
        checkedBytes += other.checkedBytes;
        reopenings += other.reopenings;
        wrongBytes += other.wrongBytes;
        uncollectable += other.uncollectable;
        for (const auto& [text, count] : other.errors)
            errors[text] += count;
    }
};

class Stress : public BoardTest {
protected:
    // Counts a call; a failure's id is collected once, and must then be spent.
    bool succeeded(Tally& tally, int id)
    {
        ++tally.calls;
        if (id == 0)
            return true;
        const std::string full = text(id);
        if (full.empty() || !text(id).empty())
            ++tally.uncollectable;
        tally.errors[full.substr(0, full.rfind(" ["))]++;
        return false;
    }

    void work(std::size_t boardIndex, std::size_t worker, Tally& tally)
    {
        std::mt19937 random(static_cast<unsigned>(boardIndex * 31 + worker));
        const uint32_t base = static_cast<uint32_t>(worker) * WorkerRegion;
        std::vector<uint8_t> sent(MaxBlock), back(MaxBlock);
        while (Clock::now() < deadline) {
            // One handle per round: should the board be closed meanwhile, the
            // calls fail with "Invalid handle." and the round proves nothing.
            const int h = handles[boardIndex].load();
            if (h == Closed) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const std::size_t length = 1 + random() % MaxBlock;
            const uint32_t address = base + static_cast<uint32_t>(random() % (WorkerRegion / 2));
            for (std::size_t i = 0; i < length; ++i)
                sent[i] = static_cast<uint8_t>(random());
            if (succeeded(tally, MvWriteBlock(h, address, sent.data(), static_cast<int>(length), 0)) &&
                succeeded(tally, MvReadBlock(h, address, back.data(), static_cast<int>(length), 0))) {
                tally.checkedBytes += length;
                if (!std::equal(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(length), back.begin()))
                    ++tally.wrongBytes;
            }
            const uint32_t reg = base + WorkerRegion - 4;
            const uint32_t value = static_cast<uint32_t>(random());
            uint32_t read = 0;
            if (succeeded(tally, MvWriteRegister(h, reg, value)) && succeeded(tally, MvReadRegister(h, reg, &read))) {
                tally.checkedBytes += 4;
                if (read != value)
                    ++tally.wrongBytes;
            }
        }
    }

    // Closes a board and opens it again.  Reopenings are one at a time, so
    // the only free board, and the only one any enumeration lists, is this one.
    void reopen(std::size_t boardIndex, Tally& tally)
    {
        const std::scoped_lock lock(reopening);
        const int old = handles[boardIndex].exchange(Closed);
        if (!succeeded(tally, MvClose(old)))
            return;
        int count = 0;
        if (!succeeded(tally, MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count)))
            return;
        if (count != 1) {
            tally.errors["the closed board was not listed alone"]++;
            return;
        }
        int fresh = 0;
        if (!succeeded(tally, MvOpen(0, &fresh)))
            return;
        std::vector<char> serial(MV_TEXT_BUFFER_SIZE);
        if (!succeeded(tally, MvGetSerialNumber(fresh, serial.data())))
            return;
        if (std::string(serial.data()) != "MVTEST" + std::to_string(boardIndex)) {
            tally.errors["reopened another board"]++;
            return;
        }
        handles[boardIndex].store(fresh);
        ++tally.reopenings;
    }

    void race(std::size_t racer, Tally& tally)
    {
        std::mt19937 random(static_cast<unsigned>(1000 + racer));
        while (Clock::now() < deadline) {
            const std::size_t boardIndex = random() % Boards;
            switch (random() % 4) {
            case 0:
                reopen(boardIndex, tally);
                break;
            case 1: {
                // Lists the free boards: none, or the one being reopened.
                int count = -1;
                if (succeeded(tally, MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count)) &&
                    count > 1)
                    tally.errors["an open board was listed"]++;
                break;
            }
            default:
                succeeded(tally, MvSetTimeout(handles[boardIndex].load(), 1000 + random() % 2000));
                break;
            }
            // An enumeration holds the lock exclusively for about 20 ms per
            // open board (each one's claim is refused only after a wait), so
            // the racers pause between calls to leave the workers their share.
            std::this_thread::sleep_for(std::chrono::milliseconds(30 + random() % 70));
        }
    }

    std::vector<std::atomic<int>> handles = std::vector<std::atomic<int>>(Boards);
    std::mutex reopening;
    Clock::time_point deadline;
};

TEST_F(Stress, SixteenThreadsOnFourBoardsLoseNothing)
{
    const std::vector<int> opened = openBoards(Boards);
    for (std::size_t b = 0; b < Boards; ++b)
        handles[b].store(opened[b]);
    MvSetLogLevel(1); // every enumeration would warn about the boards in use

    std::vector<Tally> tallies(Boards * WorkersPerBoard + Racers);
    const auto start = Clock::now();
    deadline = start + Duration;
    {
        const Watchdog watchdog(Duration + 60s, "the stress run");
        std::vector<std::jthread> threads;
        for (std::size_t b = 0; b < Boards; ++b)
            for (std::size_t w = 0; w < WorkersPerBoard; ++w)
                threads.emplace_back([this, b, w, &tally = tallies[b * WorkersPerBoard + w]] { work(b, w, tally); });
        for (std::size_t r = 0; r < Racers; ++r)
            threads.emplace_back([this, r, &tally = tallies[Boards * WorkersPerBoard + r]] { race(r, tally); });
    }
    const double seconds = secondsSince(start);

    Tally total;
    for (const Tally& t : tallies)
        total.add(t);
    std::printf("stress: %zu threads on %zu boards for %.1f s: %llu calls, %llu bytes checked byte for byte, "
                "%llu reopenings, %llu wrong round trips\n",
                tallies.size(), Boards, seconds, static_cast<unsigned long long>(total.calls),
                static_cast<unsigned long long>(total.checkedBytes), static_cast<unsigned long long>(total.reopenings),
                static_cast<unsigned long long>(total.wrongBytes));
    for (const auto& [message, count] : total.errors)
        std::printf("stress: error \"%s\": %llu\n", message.c_str(), static_cast<unsigned long long>(count));

    EXPECT_EQ(total.wrongBytes, 0u);
    EXPECT_EQ(total.uncollectable, 0u);
    EXPECT_GT(total.checkedBytes, 0u);
    EXPECT_GT(total.reopenings, 0u);
    // The one failure a race may give: a call with a handle that a reopening retired.
    for (const auto& [message, count] : total.errors)
        EXPECT_EQ(message, "Invalid handle.") << count << " times";

    // Every board works on and closes.
    for (std::size_t b = 0; b < Boards; ++b) {
        const int h = handles[b].load();
        std::vector<uint8_t> sent(3000, static_cast<uint8_t>(b + 1)), back(3000);
        EXPECT_EQ(text(MvWriteBlock(h, 0, sent.data(), 3000, 0)), "");
        EXPECT_EQ(text(MvReadBlock(h, 0, back.data(), 3000, 0)), "");
        EXPECT_EQ(back, sent);
        EXPECT_EQ(MvClose(h), 0);
    }
}

} // namespace
