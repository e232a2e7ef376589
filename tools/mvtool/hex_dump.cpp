#include "hex_dump.h"

#include <cctype>
#include <cstdio>

#include "tool.h"

namespace mvtool {

void hexDump(std::ostream& out, uint32_t first, std::span<const uint8_t> bytes)
{
    constexpr std::size_t PerLine = 16;
    for (std::size_t line = 0; line < bytes.size(); line += PerLine) {
        const auto row = bytes.subspan(line, std::min(PerLine, bytes.size() - line));
        char text[16];
        std::snprintf(text, sizeof text, "%08x ", static_cast<uint32_t>(first + line));
        out << text;
        for (std::size_t i = 0; i < PerLine; ++i) {
            if (i % 8 == 0)
                out << ' ';
            if (i < row.size()) {
                std::snprintf(text, sizeof text, "%02x ", row[i]);
                out << text;
            } else {
                out << "   ";
            }
        }
        out << " |";
        for (const uint8_t byte : row)
            out << (std::isprint(byte) ? static_cast<char>(byte) : '.');
        out << "|\n";
    }
}

std::vector<uint8_t> parseHexBytes(const std::string& text, const std::string& option)
{
    std::string digits;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c != ' ' && c != ':' && c != ',')
            throw UsageError(option + ": '" + std::string(1, c) + "' is not a hex digit");
    }
    if (digits.size() % 2 != 0)
        throw UsageError(option + ": odd number of hex digits");
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace mvtool
