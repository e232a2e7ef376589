// Bytes as a terminal shows them: address, 16 bytes in hex, the same as ASCII.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace mvtool {

// Lines "0000a000  de ad be ef ...  |....|" with addresses from first, fed a
// piece at a time.  As hexdump does, a run of lines equal to the one before
// is shown as one "*" line; a dump that ends in such a run ends with the
// address after its last byte.
class HexDumper {
public:
    HexDumper(std::ostream& out, uint32_t first) : out_(out), next_(first) {}
    void add(std::span<const uint8_t> bytes);
    void finish(); // the last, partial line

private:
    static constexpr std::size_t PerLine = 16;
    void line(std::span<const uint8_t> row);

    std::ostream& out_;
    uint64_t next_; // address of the line being filled
    std::array<uint8_t, PerLine> pending_{};
    std::size_t pendingSize_ = 0;
    std::array<uint8_t, PerLine> previous_{};
    bool havePrevious_ = false;
    bool folding_ = false;
};

// "de ad be ef", "deadbeef" or "de:ad:be:ef" as bytes; raises UsageError
// naming option for anything else.
std::vector<uint8_t> parseHexBytes(const std::string& text, const std::string& option);

} // namespace mvtool
