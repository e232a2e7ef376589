/*
 * Turns command-line text into bounded 64-bit values and formats numbers as hex. The length parser
 * strips a unit and passes the rest to the number parser; the two CLI11 validators wrap these
 * parsers and, on success, overwrite the option's text with the decimal result.
 */
#include "numbers.h"

#include <cctype>
#include <cstdio>

namespace mvtool {

std::optional<uint64_t> parseNumber(const std::string& text, uint64_t max)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // stoull would skip leading spaces and accept a sign, wrapping "-1" to a huge value, so the
    // first character has to be a digit. A letter passes here even for decimal, but stoull then
    // throws on "ff".
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0])))
        return std::nullopt;
    std::size_t used = 0;
    uint64_t value = 0;
    try {
        value = std::stoull(digits, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Text left over is refused: "12ab" stops with used at 2 of 4.
    if (used != digits.size() || value > max)
        return std::nullopt;
    return value;
}

std::optional<uint64_t> parseLength(const std::string& text, uint64_t max)
{
    static const std::pair<const char*, int> units[] = {{"KiB", 10}, {"MiB", 20}, {"GiB", 30}};
    for (const auto& [unit, shift] : units) {
        const std::size_t size = std::char_traits<char>::length(unit);
        if (text.size() > size && text.compare(text.size() - size, size, unit) == 0) {
            // Shifting the limit down keeps the later shift up from overflowing or passing max:
            // with max 1048576, KiB allows counts up to 1024, so "1025KiB" is refused.
            const auto count = parseNumber(text.substr(0, text.size() - size), max >> shift);
            if (!count)
                return std::nullopt;
            return *count << shift;
        }
    }
    return parseNumber(text, max);
}

CLI::Validator byteLength(uint64_t max)
{
    return CLI::Validator(
        [max](std::string& text) -> std::string {
            const auto value = parseLength(text, max);
            if (!value)
                return "'" + text + "' is not a length of at most " + std::to_string(max) +
                       " (0x-hex or decimal, optionally with KiB, MiB or GiB)";
            text = std::to_string(*value);
            return {};
        },
        "LEN");
}

CLI::Validator hexOrDecimal(uint64_t max)
{
    return CLI::Validator(
        [max](std::string& text) -> std::string {
            const auto value = parseNumber(text, max);
            if (!value)
                return "'" + text + "' is not a number of at most " + std::to_string(max) +
                       " (0x-hex or decimal)";
            text = std::to_string(*value);
            return {};
        },
        "NUMBER");
}

std::string hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string usbIds(uint16_t vendorId, uint16_t productId)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vendorId, productId);
    return text;
}

} // namespace mvtool
