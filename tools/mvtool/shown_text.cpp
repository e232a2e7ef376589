#include "shown_text.h"

#include <cstdint>
#include <cstdio>

namespace mvtool {

namespace {

std::string escaped(unsigned value, const char* format)
{
    char text[12];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The length of the well-formed UTF-8 sequence at bytes[at], 0 when there is
// none (a stray, overlong or surrogate form, or one cut short); code gets
// its code point.
std::size_t sequenceAt(const std::string& bytes, std::size_t at, uint32_t& code)
{
    const auto byte = [&bytes](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t lead = byte(at);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > bytes.size())
        return 0;
    code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    static constexpr uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string shownText(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<uint8_t>(bytes[at]);
        if (byte == '\\') {
            text += "\\\\";
            ++at;
        } else if (byte < 0x20 || byte == 0x7F) {
            text += escaped(byte, "\\x%02x");
            ++at;
        } else if (byte < 0x80) {
            text += static_cast<char>(byte);
            ++at;
        } else if (uint32_t code = 0; const std::size_t length = sequenceAt(bytes, at, code)) {
            // The C1 controls are control characters in UTF-8 too.
            text += code <= 0x9F ? escaped(code, "\\u%04x") : bytes.substr(at, length);
            at += length;
        } else {
            text += escaped(byte, "\\x%02x");
            ++at;
        }
    }
    return text;
}

} // namespace mvtool
