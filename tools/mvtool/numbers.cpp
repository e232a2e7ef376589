#include "numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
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

std::string lengthText(uint64_t bytes)
{
    for (const auto& [unit, shift] : {std::pair{"GiB", 30}, std::pair{"MiB", 20}})
        if (bytes != 0 && bytes % (uint64_t{1} << shift) == 0)
            return std::to_string(bytes >> shift) + unit;
    return std::to_string(bytes);
}

std::optional<double> parseSeconds(const std::string& text, double max)
{
    const std::size_t point = text.find('.');
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string_view whole = std::string_view(text).substr(0, point);
    const std::string_view fraction = point == std::string::npos ? "" : std::string_view(text).substr(point + 1);
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    if (!digits(whole) || !digits(fraction))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

namespace {

// A validator that rewrites the text as the decimal CLI11 converts, or names
// what it should have been.
CLI::Validator decimalRewrite(std::optional<uint64_t> (*parse)(const std::string&, uint64_t), uint64_t max,
                              const std::string& bound, const char* what, const char* how, const char* name)
{
    return CLI::Validator(
        [parse, max, bound, what, how](std::string& text) -> std::string {
            const auto value = parse(text, max);
            if (!value)
                return "'" + text + "' is not " + what + " of at most " + bound + " (" + how + ")";
            text = std::to_string(*value);
            return {};
        },
        name);
}

CLI::Validator seconds(double maxSeconds, bool zeroAllowed, const char* forever)
{
    char bound[32];
    std::snprintf(bound, sizeof bound, "%.15g", maxSeconds);
    const std::string range = std::string(zeroAllowed ? "0 to " : "more than 0 and at most ") + bound;
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            if (forever && text == forever)
                return {};
            const auto value = parseSeconds(text, maxSeconds);
            if (!value || (!zeroAllowed && *value == 0))
                return "'" + text + "' is not a time of " + range + " seconds (decimal, e.g. 2.5" +
                       (forever ? std::string("; ") + forever + " for no limit" : std::string()) + ")";
            return {};
        },
        "SECONDS");
}

} // namespace

CLI::Validator byteLength(uint64_t max)
{
    return decimalRewrite(parseLength, max, lengthText(max), "a length",
                          "0x-hex or decimal, optionally with KiB, MiB or GiB", "LEN");
}

CLI::Validator hexOrDecimal(uint64_t max)
{
    return decimalRewrite(parseNumber, max, std::to_string(max), "a number", "0x-hex or decimal", "NUMBER");
}

CLI::Validator duration(double maxSeconds)
{
    return seconds(maxSeconds, false, nullptr);
}

CLI::Validator waitingTime(double maxSeconds)
{
    return seconds(maxSeconds, true, "-1");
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
