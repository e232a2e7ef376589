// Numbers on the command line, one parser for each kind: counts and
// addresses (0x-hex or decimal), lengths (with KiB, MiB or GiB) and times
// (decimal seconds), each refused with the bound as the user writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace mvtool {

// The value of text, or nothing when it is not a number of at most max.
std::optional<uint64_t> parseNumber(const std::string& text, uint64_t max);

// Rewrites an option's 0x-hex or decimal text as decimal, so that CLI11
// converts it; refuses anything else or anything above max.
CLI::Validator hexOrDecimal(uint64_t max);

// A number as parseNumber takes it, or one with the unit KiB, MiB or GiB
// after it ("512MiB"), for lengths.
std::optional<uint64_t> parseLength(const std::string& text, uint64_t max);
CLI::Validator byteLength(uint64_t max);
// A bound as a length option is written: "4GiB", "16MiB", or decimal.
std::string lengthText(uint64_t bytes);

// Seconds as decimal digits with an optional fraction ("60", "2.5", "0.2"),
// at most max; nan, inf, signs and exponents are no times.
std::optional<double> parseSeconds(const std::string& text, double max);
// A time limit: more than 0 and at most maxSeconds.
CLI::Validator duration(double maxSeconds);
// A time to wait: 0 (look once) up to maxSeconds, or -1 for no limit.
CLI::Validator waitingTime(double maxSeconds);

// 16 -> "0x00000010"
std::string hex32(uint32_t value);
// USB ids as lsusb shows them: "04b4:00f1"
std::string usbIds(uint16_t vendorId, uint16_t productId);

} // namespace mvtool
