#include "script.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mvsim::replay {
namespace {

constexpr uint8_t GetDescriptor = 6;
constexpr uint16_t DeviceDescriptor = 0x0100, ConfigurationDescriptor = 0x0200;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool standard(const RecordedUrb& urb) { return urb.setup && ((*urb.setup)[0] & 0x60) == 0; }

bool getDescriptor(const RecordedUrb& urb, uint16_t type)
{
    return standard(urb) && (*urb.setup)[1] == GetDescriptor && (le16(urb.setup->data() + 2) & 0xff00) == type;
}

// The descriptor's bytes when the URB carried all of it.
std::optional<std::vector<uint8_t>> answerOf(const RecordedUrb& urb, std::size_t whole)
{
    if (!urb.completed() || urb.status != 0 || urb.actual < whole || urb.in.size() < whole)
        return std::nullopt;
    return std::vector<uint8_t>(urb.in.begin(), urb.in.begin() + static_cast<std::ptrdiff_t>(whole));
}

} // namespace

Script scriptOf(const std::vector<RecordedUrb>& urbs)
{
    Script script;
    std::size_t first = 0;
    if (!urbs.empty() && getDescriptor(urbs.front(), DeviceDescriptor))
        while (first < urbs.size() && standard(urbs[first]))
            ++first;
    script.enumeration.assign(urbs.begin(), urbs.begin() + static_cast<std::ptrdiff_t>(first));
    script.requests.assign(urbs.begin() + static_cast<std::ptrdiff_t>(first), urbs.end());

    std::optional<std::vector<uint8_t>> device, configuration;
    for (const RecordedUrb& urb : script.enumeration) {
        if (getDescriptor(urb, DeviceDescriptor) && !device)
            device = answerOf(urb, 18);
        if (getDescriptor(urb, ConfigurationDescriptor) && urb.in.size() >= 4)
            if (auto whole = answerOf(urb, le16(urb.in.data() + 2)))
                configuration = whole;
    }
    if (device && configuration) {
        device->insert(device->end(), configuration->begin(), configuration->end());
        script.descriptors = device;
    }
    return script;
}

std::string describeRequest(const RecordedUrb& urb)
{
    char text[96];
    const char* direction = urb.isIn() ? "IN" : "OUT";
    if (urb.setup) {
        const uint8_t* s = urb.setup->data();
        std::snprintf(text, sizeof text, "control %s %02x %02x %04x %04x %04x", direction, s[0], s[1], le16(s + 2),
                      le16(s + 4), le16(s + 6));
    } else {
        const char* kind = urb.kind == UrbKind::Bulk ? "bulk" : urb.kind == UrbKind::Interrupt ? "interrupt" : "iso";
        std::snprintf(text, sizeof text, "%s %s 0x%02x %u bytes", kind, direction, urb.endpoint, urb.length);
    }
    return text;
}

bool isDisconnect(int32_t status) { return status == -ENODEV || status == -ESHUTDOWN; }

bool isGivenUp(int32_t status) { return status == -ENOENT || status == -ECONNRESET; }

std::string describeCompletion(const RecordedUrb& urb)
{
    if (!urb.completed())
        return "no completion in the capture";
    if (urb.status == 0)
        return "ok, " + std::to_string(urb.actual) + " bytes";
    const char* name = strerrorname_np(-urb.status);
    const std::string code = std::string(" (") + (name ? name : std::to_string(urb.status).c_str()) + ")";
    if (urb.status == -EPIPE)
        return "stall" + code;
    if (isGivenUp(urb.status))
        return "given up by the host" + code;
    if (isDisconnect(urb.status))
        return "disconnect" + code;
    return "error" + code + ", " + std::to_string(urb.actual) + " bytes";
}

} // namespace mvsim::replay
