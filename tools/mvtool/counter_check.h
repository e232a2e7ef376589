// Checks that captured bytes are a 32-bit little-endian counter that rises
// by one per word (wrapping at 2^32), as a counting FIFO produces them, and
// keeps the first word that breaks the pattern.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mvtool {

struct CounterFault {
    uint64_t word = 0; // index of the offending word in the capture
    uint32_t expected = 0;
    uint32_t found = 0;
    // Words lost before it (found ahead of expected), or repeated (behind);
    // a jump of 2^31 or more counts as going back.
    bool lost() const { return static_cast<int32_t>(found - expected) > 0; }
    uint32_t distance() const { return lost() ? found - expected : expected - found; }
};

class CounterCheck {
public:
    // bytes: whole words; the first word of the first call sets the start.
    void feed(std::span<const uint8_t> bytes);

    uint64_t words() const { return words_; }
    uint64_t faults() const { return faults_; }
    const std::optional<CounterFault>& first() const { return first_; }

private:
    uint64_t words_ = 0;
    uint32_t next_ = 0;
    uint64_t faults_ = 0;
    std::optional<CounterFault> first_;
};

// "word 12 (byte 48) is 0x0000000f where 0x0000000d was due: 2 words lost"
std::string describe(const CounterFault& fault);

} // namespace mvtool
