// Bytes as a terminal shows them: address, 16 bytes in hex, the same as ASCII.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace mvtool {

// Lines "0000a000  de ad be ef ...  |....|" with addresses from first.
void hexDump(std::ostream& out, uint32_t first, std::span<const uint8_t> bytes);

// "de ad be ef", "deadbeef" or "de:ad:be:ef" as bytes; raises UsageError
// naming option for anything else.
std::vector<uint8_t> parseHexBytes(const std::string& text, const std::string& option);

} // namespace mvtool
