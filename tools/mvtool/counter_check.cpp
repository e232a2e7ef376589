/*
 * Compares each word with the one before plus 1, carrying the expected value and the word count
 * from one feed to the next, so a capture may arrive in pieces.
 */
#include "counter_check.h"


#include "numbers.h"

namespace mvtool {

void CounterCheck::feed(std::span<const uint8_t> bytes)
{
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4, ++words_) {
        const uint32_t word = uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                              uint32_t{bytes[at + 3]} << 24;
        // After 5, 6 the words 9, 10 give one fault: 7 was due, 9 found, 2 words lost; then 10 is
        // due and matches. The very first word has nothing to be compared with.
        if (words_ > 0 && word != next_) {
            if (!first_)
                first_ = CounterFault{words_, next_, word};
            ++faults_;
        }
        // Follow the counter from where it is, so that one gap is one fault.
        next_ = word + 1;
    }
}

std::string describe(const CounterFault& fault)
{
    const uint32_t distance = fault.distance();
    return "word " + std::to_string(fault.word) + " (byte " + std::to_string(fault.word * 4) + ") is " +
           hex32(fault.found) + " where " + hex32(fault.expected) + " was due: " + std::to_string(distance) +
           (distance == 1 ? " word " : " words ") + (fault.lost() ? "lost" : "repeated");
}

} // namespace mvtool
