// The usbfs calls on the device's state rather than its transfers, answered
// as the kernel answers them: configuration, interface setting, the kernel
// driver calls, clearing a halt.  Those the kernel turns into a standard
// request reach the board as that request, and the trace shows it.
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cstring>

#include "usbfs.h"
#include "usbfs_answers.h"

namespace mvsim {
namespace {

enum : uint8_t { ClearFeature = 1, SetConfiguration = 9, SetInterface = 11 };
constexpr unsigned BoardInterface = 0; // the board's only interface
// usbmon numbers a URB by its kernel address: those the kernel makes for
// usbfs calls get numbers from a range no program's memory is in.
constexpr uint64_t KernelUrbBase = 0xffff'8000'0000'0000;

} // namespace

bool UsbfsDevice::deviceCall(IoctlClient& client, Connection& conn)
{
    switch (client.request()) {
    case USBDEVFS_SETCONFIGURATION:
        setConfiguration(client);
        return true;
    case USBDEVFS_SETINTERFACE:
        setInterface(client, conn);
        return true;
    case USBDEVFS_GETDRIVER:
        getDriver(client);
        return true;
    case USBDEVFS_IOCTL:
        driverIoctl(client);
        return true;
    default:
        return false;
    }
}

// A claimed interface (by any program) blocks a new configuration; setting
// the one in place again makes the kernel reset it with the same request.
void UsbfsDevice::setConfiguration(IoctlClient& client)
{
    const auto value = argumentOf<int>(client);
    if (!value) {
        complete(client, EFAULT);
        return;
    }
    if (*value != -1 && *value != 0 && *value != 1) {
        complete(client, EINVAL); // no such configuration: nothing is sent
        return;
    }
    if (!claims_.empty() || heldElsewhere_) {
        complete(client, EBUSY);
        return;
    }
    const auto configuration = static_cast<uint16_t>(*value == -1 ? 0 : *value);
    const UsbStatus status = kernelRequest({0x00, SetConfiguration, configuration, 0, 0});
    if (status == UsbStatus::Ok && configurationWatcher_)
        configurationWatcher_(static_cast<uint8_t>(configuration));
    complete(client, errnoOf(status));
}

void UsbfsDevice::watchConfiguration(std::function<void(uint8_t)> watcher)
{
    server_->call([this, &watcher] { configurationWatcher_ = std::move(watcher); });
}

// The interface must be there and not another program's; a stall of the
// request counts as success, as the kernel takes it from a device whose
// interface has one setting only.
void UsbfsDevice::setInterface(IoctlClient& client, Connection& conn)
{
    const auto setting = argumentOf<usbdevfs_setinterface>(client);
    if (!setting) {
        complete(client, EFAULT);
        return;
    }
    const auto owner = claims_.find(setting->interface);
    if (owner != claims_.end() && owner->second != &conn && connected(owner->second)) {
        complete(client, EBUSY);
        return;
    }
    if (board_.configuration() == 0 || setting->interface != BoardInterface || setting->altsetting != 0) {
        complete(client, EINVAL);
        return;
    }
    const UsbStatus status = kernelRequest({0x01, SetInterface, 0, static_cast<uint16_t>(setting->interface), 0});
    complete(client, status == UsbStatus::Stall ? 0 : errnoOf(status));
}

// The only driver an interface of the board ever has is usbfs itself, while
// a program holds a claim on it (a hub's: the kernel's hub driver); otherwise
// there is none (ENODATA).
void UsbfsDevice::getDriver(IoctlClient& client)
{
    auto query = argumentOf<usbdevfs_getdriver>(client);
    if (!query) {
        complete(client, EFAULT);
        return;
    }
    const bool bound = board_.configuration() != 0 && query->interface == BoardInterface &&
                       (claims_.contains(query->interface) || heldElsewhere_ || !kernelDriver_.empty());
    if (!bound) {
        complete(client, ENODATA);
        return;
    }
    std::strncpy(query->driver, kernelDriver_.empty() ? "usbfs" : kernelDriver_.c_str(), sizeof query->driver);
    const bool written = client.write(client.argument(), bytesOf(*query));
    complete(client, written ? 0 : EFAULT);
}

// USBDEVFS_IOCTL: DISCONNECT unbinds the interface's driver (a claim's
// usbfs: the claim goes), CONNECT binds one, of which there is none for a
// vendor interface (0: nothing bound); other codes go to the driver, which
// has no ioctls.
void UsbfsDevice::driverIoctl(IoctlClient& client)
{
    const auto command = argumentOf<usbdevfs_ioctl>(client);
    if (!command) {
        complete(client, EFAULT);
        return;
    }
    if (board_.configuration() == 0) {
        complete(client, EHOSTUNREACH);
        return;
    }
    if (command->ifno != static_cast<int>(BoardInterface)) {
        complete(client, EINVAL);
        return;
    }
    const auto interface = static_cast<unsigned>(command->ifno);
    const bool bound = claims_.contains(interface);
    switch (command->ioctl_code) {
    case USBDEVFS_DISCONNECT:
        complete(client, bound ? errnoOf(dropClaim(interface)) : ENODATA);
        break;
    case USBDEVFS_CONNECT:
        complete(client, bound || heldElsewhere_ ? EBUSY : 0);
        break;
    default:
        complete(client, ENOTTY);
        break;
    }
}

// CLEAR_FEATURE(ENDPOINT_HALT) to the endpoint, as the kernel sends it; an
// endpoint the board does not have now is refused before (ENOENT).
int UsbfsDevice::clearHalt(uint8_t endpoint)
{
    if (!board_.hasBulkEndpoint(endpoint))
        return ENOENT;
    const Setup setup{0x02, ClearFeature, 0, endpoint, 0};
    const uint64_t id = KernelUrbBase + kernelRequests_++;
    traceKernelRequest(id, 'S', setup, -EINPROGRESS);
    const UsbStatus status = board_.clearHalt(endpoint);
    traceKernelRequest(id, 'C', setup, -errnoOf(status));
    return errnoOf(status);
}

UsbStatus UsbfsDevice::kernelRequest(const Setup& setup)
{
    const uint64_t id = KernelUrbBase + kernelRequests_++;
    traceKernelRequest(id, 'S', setup, -EINPROGRESS);
    std::size_t actual = 0;
    const UsbStatus status = board_.control(setup, {}, actual);
    traceKernelRequest(id, 'C', setup, -errnoOf(status));
    return status;
}

void UsbfsDevice::traceKernelRequest(uint64_t id, char kind, const Setup& setup, int status)
{
    if (!trace_.active())
        return;
    UrbEvent event;
    event.id = id;
    event.kind = kind;
    event.type = TransferType::Control;
    event.endpoint = 0x00;
    event.busnum = busnum_;
    event.devnum = devnum_;
    event.status = status;
    if (kind == 'S')
        event.setup = std::array<uint8_t, 8>{setup.requestType, setup.request,
                                             static_cast<uint8_t>(setup.value), static_cast<uint8_t>(setup.value >> 8),
                                             static_cast<uint8_t>(setup.index), static_cast<uint8_t>(setup.index >> 8),
                                             0, 0};
    trace_.record(event);
}

} // namespace mvsim
