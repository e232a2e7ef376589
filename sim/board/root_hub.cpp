#include "root_hub.h"

#include <sys/utsname.h>

#include <array>
#include <cstdio>

#include "board_state.h"
#include "usb_codes.h"
#include "usb_descriptors.h"

namespace mvsim {

using detail::ControlAnswer;

namespace {

constexpr uint16_t LinuxFoundation = 0x1d6b;
constexpr uint8_t HubClass = 9;
constexpr uint8_t InterruptEndpoint = 0x81;
// Where the xHCI sits on the virtual PCI bus; the hub's serial is its name.
constexpr const char* ControllerName = "0000:00:14.0";
constexpr const char* ControllerProduct = "xHCI Host Controller";
enum : uint8_t { StringSerial = 1, StringProduct = 2, StringManufacturer = 3 };

// Hub class requests: bmRequestType with type class, and the descriptor
// types of a hub.
enum : uint8_t { ClassInDevice = 0xa0, ClassInOther = 0xa3 };
enum : uint8_t { TypeHub = 0x29, TypeSuperSpeedHub = 0x2a };
// wHubCharacteristics: no power switching, over-current protection per port.
constexpr uint16_t HubCharacteristics = 0x000a;
constexpr uint8_t PowerOnToPowerGood = 10; // in 2 ms units

// wPortStatus bits of a USB 2.0 and of a USB 3.0 hub port.
enum : uint16_t {
    PortConnection = 0x0001,
    PortEnable = 0x0002,
    PortPower = 0x0100,
    PortHighSpeed = 0x0400,
    SsPortPower = 0x0200,
    SsLinkRxDetect = 0x00a0, // link state 5: waiting for a device
};

constexpr ControlAnswer refused{UsbStatus::Stall, 0};

uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v & 0xff); }
uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

uint8_t bcd(unsigned value)
{
    return static_cast<uint8_t>((value / 10 % 10) << 4 | value % 10);
}

std::string kernelRelease()
{
    utsname name{};
    return ::uname(&name) == 0 ? name.release : "";
}

// bcdDevice as Linux gives its root hubs: major and minor of the kernel.
uint16_t kernelVersion(const std::string& release)
{
    unsigned major = 0, minor = 0;
    std::sscanf(release.c_str(), "%u.%u", &major, &minor);
    return static_cast<uint16_t>(bcd(major) << 8 | bcd(minor));
}

} // namespace

RootHub::RootHub(bool superSpeed)
    : superSpeed_(superSpeed), kernelVersion_(kernelVersion(kernelRelease())),
      manufacturer_("Linux " + kernelRelease() + " xhci-hcd")
{
}

BoardConfig RootHub::boardConfig(const std::shared_ptr<RootHub>& hub)
{
    BoardConfig config = BoardConfig::withSerial(ControllerName);
    config.vendorId = LinuxFoundation;
    config.productId = hub->superSpeed_ ? 0x0003 : 0x0002;
    config.highSpeed = !hub->superSpeed_;
    config.manufacturer = hub->manufacturer_;
    config.product = ControllerProduct;
    config.responder = hub;
    return config;
}

void RootHub::setPorts(unsigned ports)
{
    std::scoped_lock lock(mutex_);
    ports_ = ports;
}

void RootHub::setConnected(unsigned port, bool connected)
{
    std::scoped_lock lock(mutex_);
    if (connected)
        connected_.insert(port);
    else
        connected_.erase(port);
}

std::optional<std::vector<uint8_t>> RootHub::descriptors() const
{
    auto out = *descriptor(detail::TypeDevice << 8);
    const auto configuration = *descriptor(detail::TypeConfiguration << 8);
    out.insert(out.end(), configuration.begin(), configuration.end());
    return out;
}

std::optional<std::vector<uint8_t>> RootHub::descriptor(uint16_t value) const
{
    using namespace detail;
    const uint8_t index = lo(value);
    switch (hi(value)) {
    case TypeDevice:
        return std::vector<uint8_t>{18, TypeDevice, 0x00, static_cast<uint8_t>(superSpeed_ ? 0x03 : 0x02),
                                    HubClass, 0, static_cast<uint8_t>(superSpeed_ ? 3 : 1), // protocol: a single TT at USB 2.0
                                    static_cast<uint8_t>(superSpeed_ ? 9 : 64),
                                    lo(LinuxFoundation), hi(LinuxFoundation), static_cast<uint8_t>(superSpeed_ ? 3 : 2), 0,
                                    lo(kernelVersion_), hi(kernelVersion_), StringManufacturer, StringProduct,
                                    StringSerial, 1};
    case TypeConfiguration: {
        if (index != 0)
            return std::nullopt;
        // Self powered, remote wake-up; the status change endpoint has a bit per port (31 at most).
        std::vector<uint8_t> out{9, TypeConfiguration, 0, 0, 1, 1, 0, 0xe0, 0,
                                 9, TypeInterface, 0, 0, 1, HubClass, 0, 0, 0,
                                 7, TypeEndpoint, InterruptEndpoint, 0x03, 4, 0, 12};
        if (superSpeed_) {
            const uint8_t companion[] = {6, TypeSsEndpointCompanion, 0, 0, 2, 0};
            out.insert(out.end(), std::begin(companion), std::end(companion));
        }
        out[2] = static_cast<uint8_t>(out.size());
        return out;
    }
    case TypeString:
        switch (index) {
        case 0: return languageIds();
        case StringSerial: return stringDescriptor(ControllerName);
        case StringProduct: return stringDescriptor(ControllerProduct);
        case StringManufacturer: return stringDescriptor(manufacturer_);
        default: return std::nullopt;
        }
    case TypeBos:
        if (!superSpeed_) // a USB 2.00 device has none
            return std::nullopt;
        // The SuperSpeed capability alone: 5 Gbit/s, U1/U2 exit latencies.
        return std::vector<uint8_t>{5, TypeBos, 15, 0, 1, 10, TypeDeviceCapability, 3, 0x00, 0x08, 0x00, 0x03,
                                    0x0a, 0xff, 0x07};
    default:
        return std::nullopt;
    }
}

std::vector<uint8_t> RootHub::hubDescriptor() const
{
    std::scoped_lock lock(mutex_);
    const uint8_t ports = static_cast<uint8_t>(ports_);
    if (superSpeed_) // every port removable, no header decode latency, no hub delay
        return {12, TypeSuperSpeedHub, ports, lo(HubCharacteristics), hi(HubCharacteristics), PowerOnToPowerGood, 0,
                0, 0, 0, 0, 0};
    // DeviceRemovable (all removable) and PortPwrCtrlMask (all ones), a bit per port and bit 0.
    const std::size_t bitmap = (ports_ + 1 + 7) / 8;
    std::vector<uint8_t> out{static_cast<uint8_t>(7 + 2 * bitmap), TypeHub, ports, lo(HubCharacteristics),
                             hi(HubCharacteristics), PowerOnToPowerGood, 0};
    out.insert(out.end(), bitmap, 0x00);
    out.insert(out.end(), bitmap, 0xff);
    return out;
}

// wPortStatus then wPortChange (no change pending: the hub driver has
// acknowledged every connection); none for a port the hub does not have.
std::optional<std::vector<uint8_t>> RootHub::portStatus(unsigned port) const
{
    std::scoped_lock lock(mutex_);
    if (port < 1 || port > ports_)
        return std::nullopt;
    const bool connected = connected_.contains(port);
    const uint16_t status = superSpeed_ ? (connected ? SsPortPower | PortEnable | PortConnection : SsPortPower | SsLinkRxDetect)
                                        : (connected ? PortPower | PortHighSpeed | PortEnable | PortConnection : PortPower);
    return std::vector<uint8_t>{lo(status), hi(status), 0, 0};
}

UsbStatus RootHub::control(const Setup& s, std::span<uint8_t> data, std::size_t& actual)
{
    using namespace detail;
    const auto answer = [&]() -> ControlAnswer {
        const std::array<uint8_t, 2> none{0, 0};
        switch (s.requestType << 8 | s.request) {
        case InDevice << 8 | GetStatus: {
            const std::array<uint8_t, 2> status{0x03, 0}; // self powered, remote wake-up enabled
            return reply(data, status);
        }
        case InDevice << 8 | GetDescriptor: {
            const auto d = descriptor(s.value);
            return d ? reply(data, *d) : refused;
        }
        case InDevice << 8 | GetConfiguration: {
            const uint8_t configuration = 1;
            return reply(data, std::span(&configuration, 1));
        }
        case InInterface << 8 | GetInterface:
            return s.index == 0 ? reply(data, std::span(none.data(), 1)) : refused;
        case InEndpoint << 8 | GetStatus:
            return reply(data, none);
        case OutDevice << 8 | SetConfiguration:
            return s.value <= 1 ? ControlAnswer{UsbStatus::Ok, 0} : refused;
        case OutInterface << 8 | SetInterface:
            return s.index == 0 && s.value == 0 ? ControlAnswer{UsbStatus::Ok, 0} : refused;
        case OutEndpoint << 8 | ClearFeature:
        case OutEndpoint << 8 | SetFeature:
            return ControlAnswer{UsbStatus::Ok, 0};
        case ClassInDevice << 8 | GetDescriptor:
            return hi(s.value) == (superSpeed_ ? TypeSuperSpeedHub : TypeHub) ? reply(data, hubDescriptor()) : refused;
        case ClassInDevice << 8 | GetStatus: {
            const std::array<uint8_t, 4> status{}; // local power good, no over-current
            return reply(data, status);
        }
        case ClassInOther << 8 | GetStatus: {
            const auto status = portStatus(s.index);
            return status ? reply(data, *status) : refused;
        }
        default:
            return refused;
        }
    }();
    actual = answer.actual;
    return answer.status;
}

// The status change endpoint has nothing to report: it answers NAK.
UsbStatus RootHub::bulkIn(uint8_t endpoint, std::span<uint8_t>, std::size_t& actual)
{
    actual = 0;
    return endpoint == InterruptEndpoint ? UsbStatus::Pending : UsbStatus::Stall;
}

UsbStatus RootHub::bulkOut(uint8_t, std::span<const uint8_t>, std::size_t& actual)
{
    actual = 0;
    return UsbStatus::Stall;
}

UsbStatus RootHub::clearHalt(uint8_t endpoint)
{
    return endpoint == InterruptEndpoint ? UsbStatus::Ok : UsbStatus::Stall;
}

void RootHub::discarded(uint8_t) {}

void RootHub::setWake(std::function<void()>) {}

} // namespace mvsim
