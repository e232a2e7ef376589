// A board that answers as a recorded device did: each request the host
// sends is compared with the next one recorded on its endpoint and answered
// with that one's completion, once the host has sent everything the device
// had been sent before that completion.  The first request that differs
// (another request, another length, other OUT data outside the ignored
// ranges) is a divergence: the board then answers nothing any more, or,
// when lenient, goes on with what was recorded and keeps every divergence.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board_responder.h"
#include "script.h"
#include "wake_timer.h"

namespace mvsim::replay {

// Bytes FIRST..LAST of every OUT transfer's data, not compared.
struct ByteRange {
    std::size_t first = 0, last = 0;
};
// "FIRST-LAST", "FIRST-" (to the end) or "N" (one byte), comma-separated.
std::vector<ByteRange> parseByteRanges(const std::string& text);

struct ReplayOptions {
    std::vector<ByteRange> ignore;
    bool lenient = false;
    bool recordedTiming = false; // the recorded latencies, else as fast as the host asks
};

struct Divergence {
    uint64_t frame = 0; // the recorded request's submission; 0: past the end of the capture
    std::string recorded, came;
    std::string text() const;
};

class ReplayBoard : public BoardResponder {
public:
    ReplayBoard(Script script, ReplayOptions options);
    ~ReplayBoard() override;

    UsbStatus control(const Setup& setup, std::span<uint8_t> data, std::size_t& actual) override;
    UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, std::size_t& actual) override;
    UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> data, std::size_t& actual) override;
    UsbStatus clearHalt(uint8_t endpoint) override;
    void discarded(uint8_t endpoint) override;
    std::optional<std::vector<uint8_t>> descriptors() const override;
    void setWake(std::function<void()> wake) override;

    // Told each divergence as it happens, on the bus's thread with the
    // replay's lock held (so it must not call back); the first one only
    // unless lenient.
    void onDivergence(std::function<void(const Divergence&)> told);
    std::vector<Divergence> divergences() const;
    // Recorded requests answered, of all.
    std::size_t answered() const;
    std::size_t recorded() const;

private:
    UsbStatus serve(const RecordedUrb& came, std::span<uint8_t> in, std::size_t& actual);
    std::optional<std::size_t> match(uint8_t stream, const RecordedUrb& came);
    std::optional<std::size_t> awaited(std::size_t index) const;
    bool due(std::size_t index);
    UsbStatus complete(std::size_t index, std::span<uint8_t> in, std::size_t& actual);
    // The first OUT byte outside the ignored ranges that differs.
    std::optional<std::size_t> firstDifference(const RecordedUrb& recorded, const RecordedUrb& came) const;
    void diverge(uint64_t frame, std::string recorded, std::string came);

    using Clock = std::chrono::steady_clock;
    const Script script_;
    const ReplayOptions options_;
    mutable std::mutex mutex_;
    // Per endpoint (0 for control, both directions): the recorded requests in order.
    std::map<uint8_t, std::vector<std::size_t>> queues_;
    std::map<uint8_t, std::size_t> next_;            // the endpoint's next recorded request
    std::map<uint8_t, std::size_t> inFlight_;        // matched, its answer not given yet
    std::vector<bool> matched_;
    std::vector<Clock::time_point> matchedAt_;
    std::size_t firstUnmatched_ = 0;
    std::size_t answered_ = 0;
    Clock::time_point lastAnswer_ = Clock::now();
    std::vector<Divergence> divergences_;
    std::vector<Clock::duration> gaps_;              // recorded latency of each answer
    std::function<void(const Divergence&)> told_;
    WakeTimer timer_;
};

} // namespace mvsim::replay
