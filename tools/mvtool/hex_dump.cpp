/*
 * Prints bytes as dump lines and, separately, reads hex text into bytes. add gathers input of any
 * length into rows of 16 and hands each full row to line, which prints it or folds it into a run.
 * The partial row, the last full row and the address carry over between calls, so the output does
 * not depend on how the input was cut. finish comes last and prints what is left.
 */
#include "hex_dump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tool.h"

namespace mvtool {

void HexDumper::add(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        // With 10 bytes pending and 20 coming in, 6 complete a row and the other 14 wait for the
        // next call or for finish.
        const std::size_t take = std::min(PerLine - pendingSize_, bytes.size());
        std::copy_n(bytes.begin(), take, pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_));
        pendingSize_ += take;
        bytes = bytes.subspan(take);
        if (pendingSize_ == PerLine) {
            line(pending_);
            pendingSize_ = 0;
        }
    }
}

void HexDumper::finish()
{
    if (pendingSize_ > 0) {
        line(std::span(pending_).first(pendingSize_));
        pendingSize_ = 0;
    } else if (folding_) {
        // Three equal rows from address 0 end with "00000030". The address is printed in 64 bits,
        // so a run up to 4 GiB ends with 100000000.
        char text[16];
        std::snprintf(text, sizeof text, "%08llx\n", static_cast<unsigned long long>(next_));
        out_ << text;
    }
    folding_ = false;
}

void HexDumper::line(std::span<const uint8_t> row)
{
    const bool full = row.size() == PerLine;
    // Only full rows are compared, so a short last row is printed even when it matches the start
    // of the row before.
    if (full && havePrevious_ && std::equal(row.begin(), row.end(), previous_.begin())) {
        if (!folding_)
            out_ << "*\n";
        folding_ = true;
        next_ += PerLine;
        return;
    }
    folding_ = false;
    if (full) {
        std::copy(row.begin(), row.end(), previous_.begin());
        havePrevious_ = true;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x ", static_cast<uint32_t>(next_));
    out_ << text;
    for (std::size_t i = 0; i < PerLine; ++i) {
        if (i % 8 == 0)
            out_ << ' ';
        if (i < row.size()) {
            std::snprintf(text, sizeof text, "%02x ", row[i]);
            out_ << text;
        } else {
            // Blanks as wide as a byte keep the text column of a short row in line.
            out_ << "   ";
        }
    }
    out_ << " |";
    for (const uint8_t byte : row)
        out_ << (std::isprint(byte) ? static_cast<char>(byte) : '.');
    out_ << "|\n";
    next_ += row.size();
}

// Separators are dropped before the digits are paired, so they may stand anywhere. Empty text
// gives no bytes; "0x10" is refused because of its x.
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
