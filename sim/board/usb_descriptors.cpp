#include "usb_descriptors.h"

#include <algorithm>

#include "usb_codes.h"

namespace mvsim::detail {

namespace {

enum : uint8_t { StringManufacturer = 1, StringProduct = 2, StringSerial = 3 };
constexpr uint16_t BulkPacketSize = static_cast<uint16_t>(MaxBulkPacketSize);
constexpr uint16_t HighSpeedBulkPacketSize = 512;
constexpr uint16_t FullSpeedBulkPacketSize = 64;
constexpr uint8_t MaxBurst = 15; // 16 packets per burst, as SuperSpeed bulk allows

uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v & 0xff); }
uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

std::vector<uint8_t> device(const BoardConfig& c)
{
    // The boot loader has no serial string: its identity records are not
    // readable until the firmware runs.
    const uint8_t serial = c.bootloader ? 0 : StringSerial;
    // On a USB 2.0 port an FX3 connects at High Speed and says USB 2.10.
    const uint8_t usbMajor = c.highSpeed ? 0x02 : 0x03, usbMinor = c.highSpeed ? 0x10 : 0x00;
    return {18, TypeDevice, usbMinor, usbMajor,
            0x00, 0x00, 0x00,           // class in the interface
            static_cast<uint8_t>(c.highSpeed ? 64 : 9), // bMaxPacketSize0: 64 bytes, or 2^9 at SuperSpeed
            lo(c.vendorId), hi(c.vendorId), lo(c.productId), hi(c.productId),
            0x00, 0x01,                 // bcdDevice 1.00
            StringManufacturer, StringProduct, serial, 1};
}

// The link the descriptors describe: the one the board runs at, or (other
// speed) the one a High-Speed FX3 would run at on a full-speed port.
enum class Link { Super, High, Full };

Link linkOf(const BoardConfig& c)
{
    return c.highSpeed ? Link::High : Link::Super;
}

void appendBulkEndpoint(std::vector<uint8_t>& out, uint8_t address, Link link)
{
    const uint16_t packet = link == Link::Super  ? BulkPacketSize
                            : link == Link::High ? HighSpeedBulkPacketSize
                                                 : FullSpeedBulkPacketSize;
    const uint8_t endpoint[] = {7, TypeEndpoint, address, 0x02 /* bulk */, lo(packet), hi(packet), 0};
    const uint8_t companion[] = {6, TypeSsEndpointCompanion, MaxBurst, 0, 0, 0};
    out.insert(out.end(), std::begin(endpoint), std::end(endpoint));
    if (link == Link::Super) // the companion exists at SuperSpeed only
        out.insert(out.end(), std::begin(companion), std::end(companion));
}

std::vector<uint8_t> configuration(const BoardConfig& c, uint8_t type, Link link)
{
    const uint8_t endpoints = c.bootloader ? 0 : 2;
    std::vector<uint8_t> out{9, type, 0, 0,      // total length patched below
                             1, 1, 0,            // one interface, value 1, no string
                             0x80, 50,           // bus powered, 400 mA (8 mA units)
                             9, TypeInterface, 0, 0, endpoints, 0xff, 0, 0, 0};
    if (!c.bootloader) {
        out.reserve(out.size() + 26); // in place: GCC 12 -O3 misreads growth by insert (-Warray-bounds)
        appendBulkEndpoint(out, BulkOutEndpoint, link);
        appendBulkEndpoint(out, BulkInEndpoint, link);
    }
    out[2] = lo(static_cast<uint16_t>(out.size()));
    out[3] = hi(static_cast<uint16_t>(out.size()));
    return out;
}

// What the device would be at its other speed (full speed, 64-byte control
// packets); a device that runs at SuperSpeed has none and stalls the request.
std::vector<uint8_t> deviceQualifier(const BoardConfig& c)
{
    const auto d = device(c);
    return {10, TypeDeviceQualifier, d[2], d[3], d[4], d[5], d[6], 64, d[17], 0};
}

// lsusb -v asks for it on every device with bcdUSB >= 2.01.
std::vector<uint8_t> bos()
{
    return {5,  TypeBos, 22, 0, 2,
            7,  TypeDeviceCapability, 2, 0x02, 0, 0, 0,          // USB 2.0 extension: LPM
            10, TypeDeviceCapability, 3, 0x00, 0x0e, 0x00, 0x01, // SuperSpeed: full, high, super
            0x0a, 0xff, 0x07};                                   // U1/U2 exit latencies
}

std::optional<std::vector<uint8_t>> stringFor(const BoardConfig& c, uint8_t index)
{
    switch (index) {
    case 0:
        return languageIds();
    case StringManufacturer:
        return stringDescriptor(c.manufacturer);
    case StringProduct:
        return stringDescriptor(c.product);
    case StringSerial:
        if (c.bootloader)
            return std::nullopt;
        return stringDescriptor(serialText(c));
    default:
        return std::nullopt;
    }
}

} // namespace

std::vector<uint8_t> stringDescriptor(const std::string& text)
{
    const std::size_t chars = std::min<std::size_t>(text.size(), 126);
    std::vector<uint8_t> out{static_cast<uint8_t>(2 + 2 * chars), TypeString};
    for (std::size_t i = 0; i < chars; ++i) {
        out.push_back(static_cast<uint8_t>(text[i]));
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> languageIds()
{
    return {4, TypeString, 0x09, 0x04}; // English (US)
}

std::size_t bulkPacketSize(const BoardConfig& config)
{
    return config.highSpeed ? HighSpeedBulkPacketSize : BulkPacketSize;
}

std::vector<uint8_t> deviceAndConfiguration(const BoardConfig& config)
{
    auto out = device(config);
    const auto conf = configuration(config, TypeConfiguration, linkOf(config));
    out.insert(out.end(), conf.begin(), conf.end());
    return out;
}

std::optional<std::vector<uint8_t>> descriptorFor(const BoardConfig& config, uint16_t value)
{
    const uint8_t index = lo(value);
    switch (hi(value)) {
    case TypeDevice:
        return device(config);
    case TypeConfiguration:
        if (index != 0)
            return std::nullopt;
        return configuration(config, TypeConfiguration, linkOf(config));
    case TypeDeviceQualifier:
        if (!config.highSpeed)
            return std::nullopt;
        return deviceQualifier(config);
    case TypeOtherSpeedConfiguration:
        if (!config.highSpeed || index != 0)
            return std::nullopt;
        return configuration(config, TypeOtherSpeedConfiguration, Link::Full);
    case TypeString:
        return stringFor(config, index);
    case TypeBos:
        return bos();
    default:
        return std::nullopt;
    }
}

std::string serialText(const BoardConfig& config)
{
    const auto end = std::find_if(config.serial.begin(), config.serial.end(),
                                  [](uint8_t b) { return b == 0xff || b == 0x00; });
    return std::string(config.serial.begin(), end);
}

} // namespace mvsim::detail
