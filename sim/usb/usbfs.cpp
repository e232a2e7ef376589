#include "usbfs.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>

#include "usbfs_answers.h"

namespace mvsim {
namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

Setup setupOf(std::span<const uint8_t> b)
{
    return {b[0], b[1], le16(b.data() + 2), le16(b.data() + 4), le16(b.data() + 6)};
}

// The kernel's URB flags for a usbfs URB's flags, as usbmon shows them.
uint32_t kernelFlags(unsigned int usbfsFlags, bool in)
{
    uint32_t flags = in ? 0x200 : 0; // URB_DIR_IN
    if (usbfsFlags & USBDEVFS_URB_SHORT_NOT_OK)
        flags |= 0x1;
    if (usbfsFlags & USBDEVFS_URB_ZERO_PACKET)
        flags |= 0x40;
    if (usbfsFlags & USBDEVFS_URB_NO_INTERRUPT)
        flags |= 0x80;
    return flags;
}

} // namespace

// What the board's FPGA model thread reaches the device through: null once
// the device is gone (a retired node's device may outlive its board, and a
// board its device).
struct UsbfsDevice::WakeTarget {
    explicit WakeTarget(UsbfsDevice* d) : device(d) {}
    std::mutex mutex;
    UsbfsDevice* device;
};

// One submitted URB: a local copy of the client's usbdevfs_urb and of its
// buffer (the bytes an OUT transfer or a setup packet carries), written
// back to the client when the URB is handed over at reap.
struct UsbfsDevice::Urb {
    unsigned long address = 0;       // the client's usbdevfs_urb
    unsigned long bufferAddress = 0; // the client's buffer
    // usbdevfs_urb ends in a flexible array: kept as bytes, read through local().
    alignas(usbdevfs_urb) std::array<uint8_t, sizeof(usbdevfs_urb)> header{};
    std::unique_ptr<uint8_t[]> data;
    int status = 0;
    std::size_t actual = 0;
    bool stuck = false;         // the board answered Timeout: waits for a discard
    bool answeredPending = false; // the board had nothing yet; ask again after a change
    bool waiting = false;       // control or bulk OUT the board has not finished (its FPGA model works)
    bool given = false;         // waiting: the board has it (else it waits for the one before)
    // Since when the board could have sent it (the bus works while the
    // emulation copies), and when its data has crossed the bus.
    IoctlServer::Clock::time_point readySince = IoctlServer::Clock::now();
    IoctlServer::Clock::time_point due{};

    usbdevfs_urb& local() { return *reinterpret_cast<usbdevfs_urb*>(header.data()); }
    const usbdevfs_urb& urb() const { return *reinterpret_cast<const usbdevfs_urb*>(header.data()); }
    std::span<uint8_t> buffer() const
    {
        if (urb().buffer_length <= 0)
            return {};
        return {data.get(), static_cast<std::size_t>(urb().buffer_length)};
    }
    bool control() const { return urb().type == USBDEVFS_URB_TYPE_CONTROL; }
    // Direction of the transfer: the setup packet's for control URBs.
    bool in() const { return control() ? (buffer()[0] & 0x80) != 0 : (urb().endpoint & 0x80) != 0; }
    bool bulkIn() const { return !control() && in(); }
};

// One client connection (one open file descriptor of the node).
struct UsbfsDevice::Connection {
    std::deque<std::unique_ptr<Urb>> pending; // in submission order
    std::deque<std::unique_ptr<Urb>> done;    // in completion order
};

UsbfsDevice::UsbfsDevice(Board& board, uint16_t busnum, uint8_t devnum, Trace& trace,
                         std::unique_ptr<NodeReadiness> readiness, const std::string& socketPath)
    : board_(board), busnum_(busnum), devnum_(devnum), trace_(trace), readiness_(std::move(readiness)),
      pace_(board.config().linkRate),
      server_(std::make_unique<IoctlServer>(socketPath, static_cast<IoctlServer::Handler&>(*this))),
      wakeTarget_(std::make_shared<WakeTarget>(this))
{
    // Called on the model's thread: the work goes to the server thread.
    board_.setModelWake([target = wakeTarget_] {
        std::scoped_lock lock(target->mutex);
        if (UsbfsDevice* device = target->device)
            device->server_->post([device] { device->modelAnswered(); });
    });
}

UsbfsDevice::~UsbfsDevice()
{
    {
        std::scoped_lock lock(wakeTarget_->mutex);
        wakeTarget_->device = nullptr;
    }
    server_.reset();
    for (const auto& [_, conn] : connections_)
        traceUnreaped(*conn);
    connections_.clear();
}

UsbfsDevice::Connection& UsbfsDevice::connection(IoctlClient& client)
{
    auto& slot = connections_[&client];
    if (!slot) {
        slot = std::make_unique<Connection>();
        board_.opened(); // a client is one open file descriptor
    }
    return *slot;
}

// The file descriptor was closed: the kernel drops its claims and kills its URBs.
void UsbfsDevice::disconnected(IoctlClient& client)
{
    auto it = connections_.find(&client);
    if (it == connections_.end())
        return;
    Connection* conn = it->second.get();
    for (auto claim = claims_.begin(); claim != claims_.end();) {
        if (claim->second == conn) {
            board_.release(static_cast<int>(claim->first));
            claim = claims_.erase(claim);
        } else {
            ++claim;
        }
    }
    for (const auto& urb : conn->pending)
        discarded(*urb);
    traceUnreaped(*conn);
    connections_.erase(it);
    tellClaims();
    updateReadiness();
}

void UsbfsDevice::ioctl(const ClientRef& shared)
{
    IoctlClient& client = *shared;
    Connection& conn = connection(client);
    const unsigned long request = client.request();
    const bool reaping = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY ||
                         request == USBDEVFS_DISCARDURB;
    if (gone() && !reaping && request != USBDEVFS_GET_CAPABILITIES) {
        complete(client, ENODEV);
        return;
    }
    if (!reaping) {
        // Anything but a reap may change what the board has to deliver.
        for (const auto& [_, c] : connections_)
            for (const auto& urb : c->pending)
                urb->answeredPending = false;
    }

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        const uint32_t caps = UsbfsCapabilities;
        complete(client, client.write(client.argument(), bytesOf(caps)) ? 0 : EFAULT);
        break;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM: // struct usbdevfs_disconnect_claim starts with the interface
        if (auto interface = argumentOf<uint32_t>(client))
            claim(shared, conn, *interface);
        else
            complete(client, EFAULT);
        break;
    case USBDEVFS_RELEASEINTERFACE:
        if (auto interface = argumentOf<uint32_t>(client))
            release(client, conn, *interface);
        else
            complete(client, EFAULT);
        break;
    case USBDEVFS_RESET:
        complete(client, errnoOf(board_.reset()));
        break;
    case USBDEVFS_CLEAR_HALT:
        if (auto endpoint = argumentOf<uint32_t>(client))
            complete(client, clearHalt(static_cast<uint8_t>(*endpoint)));
        else
            complete(client, EFAULT);
        break;
    case USBDEVFS_SUBMITURB:
        submit(client, conn);
        break;
    case USBDEVFS_REAPURBNDELAY:
        if (!reap(client, conn))
            complete(client, EAGAIN);
        break;
    case USBDEVFS_REAPURB:
        // The blocking reap must not block this thread: park the client and look again.
        if (!reap(client, conn))
            retryEvery1ms([this, shared]() {
                auto it = connections_.find(shared.get());
                return !shared->connected() || it == connections_.end() || reap(*shared, *it->second);
            });
        break;
    case USBDEVFS_DISCARDURB:
        discard(client, conn);
        break;
    default:
        if (!deviceCall(client, conn))
            complete(client, ENOTTY);
        break;
    }
    if (unplugWatcher_ && !unplugged_ && board_.unplugged())
        unplugWatcher_();
    updateReadiness();
}

void UsbfsDevice::bindKernelDriver(std::string driver)
{
    server_->post([this, driver = std::move(driver)] { kernelDriver_ = driver; });
}

void UsbfsDevice::claim(const ClientRef& client, Connection& conn, unsigned interface)
{
    if (interface != 0 || board_.configuration() == 0) {
        complete(*client, ENOENT); // the board's one interface exists while it is configured
        return;
    }
    if (!kernelDriver_.empty()) {
        complete(*client, EBUSY);
        return;
    }
    auto grant = [this, client = client.get(), interface](Connection& owner) {
        if (claims_[interface] == &owner) {
            complete(*client, 0);
            return;
        }
        claims_.erase(interface);
        const UsbStatus status = board_.claim(static_cast<int>(interface));
        if (status == UsbStatus::Ok)
            claims_[interface] = &owner;
        // The board's EBUSY stands for another process's claim: it shows
        // until a claim goes through.
        if (status == UsbStatus::Ok || status == UsbStatus::Busy)
            heldElsewhere_ = status == UsbStatus::Busy;
        tellClaims();
        complete(*client, errnoOf(status));
    };
    auto owner = claims_.find(interface);
    if (owner == claims_.end() || owner->second == &conn || !connected(owner->second)) {
        grant(conn);
        return;
    }
    // A close() by the current owner reaches us later than a claim that the
    // same program sends right after it, so wait up to 20 ms before EBUSY.
    retryEvery1ms([this, client, interface, grant, tries = 20]() mutable {
        auto it = connections_.find(client.get());
        if (it == connections_.end())
            return true; // the waiting client went away
        auto held = claims_.find(interface);
        const bool busy = held != claims_.end() && held->second != it->second.get() && connected(held->second);
        if (busy && --tries > 0)
            return false;
        if (busy)
            complete(*client, EBUSY);
        else
            grant(*it->second);
        return true;
    });
}

// False once the owner's file descriptor is closed, before the server has seen it.
bool UsbfsDevice::connected(const Connection* conn) const
{
    for (const auto& [client, c] : connections_)
        if (c.get() == conn)
            return client->connected();
    return false;
}

void UsbfsDevice::release(IoctlClient& client, Connection& conn, unsigned interface)
{
    auto held = claims_.find(interface);
    if (held == claims_.end() || held->second != &conn) {
        complete(client, EINVAL);
        return;
    }
    complete(client, errnoOf(dropClaim(interface)));
}

UsbStatus UsbfsDevice::dropClaim(unsigned interface)
{
    claims_.erase(interface);
    tellClaims();
    return board_.release(static_cast<int>(interface));
}

void UsbfsDevice::submit(IoctlClient& client, Connection& conn)
{
    auto urb = std::make_unique<Urb>();
    urb->address = client.argument();
    auto& u = urb->local();
    if (!client.read(urb->address, urb->header)) {
        complete(client, EFAULT);
        return;
    }
    const bool control = u.type == USBDEVFS_URB_TYPE_CONTROL;
    if ((control && u.buffer_length < 8) || (!control && u.type != USBDEVFS_URB_TYPE_BULK)) {
        complete(client, EINVAL);
        return;
    }
    urb->bufferAddress = reinterpret_cast<unsigned long>(u.buffer);
    if (u.buffer_length > 0)
        urb->data = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(u.buffer_length));
    u.buffer = urb->data.get();
    // What the board reads: a bulk IN buffer is only written.
    if (!urb->bulkIn() && !client.read(urb->bufferAddress, urb->buffer())) {
        complete(client, EFAULT);
        return;
    }

    UsbStatus status = UsbStatus::Pending;
    std::size_t actual = 0;
    if (control)
        traceUrb(*urb, 'S', -EINPROGRESS, setupOf(urb->buffer()).length, !urb->in());
    else
        traceUrb(*urb, 'S', -EINPROGRESS, u.buffer_length, !urb->bulkIn());
    if (!urb->bulkIn()) {
        // One control and one bulk OUT transfer at a time are with the board:
        // a later one waits behind the one its FPGA model still works on.
        urb->waiting = true;
        if (!waitingFor(control))
            status = ask(*urb, actual);
        else
            urb->answeredPending = true;
    }

    // A board that leaves during the transfer (an unplug fault) ends it with
    // ENODEV, as the bus ends a URB in flight: submitted, then reaped.
    switch (status) {
    case UsbStatus::Pending: // bulk IN: the board is asked at reap time; others when their model answers
        conn.pending.push_back(std::move(urb));
        break;
    case UsbStatus::Timeout:
        urb->stuck = true;
        conn.pending.push_back(std::move(urb));
        break;
    default:
        finish(conn, std::move(urb), -errnoOf(status), actual);
        break;
    }
    complete(client, 0);
}

// Asks the board for the pending IN URBs, oldest first; the first one that
// cannot complete holds back the later ones, as on a real endpoint.
void UsbfsDevice::progress(Connection& conn)
{
    const bool vanished = gone();
    for (auto it = conn.pending.begin(); it != conn.pending.end() && !vanished;) {
        Urb& urb = **it;
        std::size_t actual = 0;
        const bool control = urb.control();
        if (!urb.waiting || (urb.given && urb.answeredPending) || (!urb.given && waitingFor(control))) {
            ++it;
            continue;
        }
        const UsbStatus status = ask(urb, actual);
        if (status == UsbStatus::Pending) {
            ++it;
            continue;
        }
        auto done = std::move(*it);
        it = conn.pending.erase(it);
        finish(conn, std::move(done), -errnoOf(status), actual);
    }
    while (!conn.pending.empty()) {
        Urb& urb = *conn.pending.front();
        if (vanished) {
            finish(conn, std::move(conn.pending.front()), -ENODEV, 0);
            conn.pending.pop_front();
            continue;
        }
        if (!urb.bulkIn() || urb.stuck || urb.answeredPending)
            return;
        std::size_t actual = 0;
        const UsbStatus status = board_.bulkIn(urb.urb().endpoint, urb.buffer(), actual);
        if (status == UsbStatus::Pending) {
            urb.answeredPending = true;
            urb.readySince = IoctlServer::Clock::now();
            // The board may get data from outside the bus (a test thread):
            // look again every 10 ms rather than never.
            if (!recheckScheduled_) {
                recheckScheduled_ = true;
                server_->at(IoctlServer::Clock::now() + std::chrono::milliseconds(10), [this] {
                    for (const auto& [_, c] : connections_)
                        for (const auto& u : c->pending)
                            u->answeredPending = false;
                    recheckScheduled_ = false;
                    updateReadiness();
                });
            }
            return;
        }
        if (status == UsbStatus::Timeout) {
            urb.stuck = true;
            return;
        }
        finish(conn, std::move(conn.pending.front()), -errnoOf(status), actual);
        conn.pending.pop_front();
    }
}

// Gives a control or bulk OUT URB to the board, or asks again about it.
UsbStatus UsbfsDevice::ask(Urb& urb, std::size_t& actual)
{
    urb.given = true;
    UsbStatus status;
    if (urb.control()) {
        const Setup setup = setupOf(urb.buffer());
        auto stage = urb.buffer().subspan(8, std::min<std::size_t>(setup.length, urb.buffer().size() - 8));
        status = board_.control(setup, stage, actual);
    } else {
        status = board_.bulkOut(urb.urb().endpoint, urb.buffer(), actual);
    }
    if (status == UsbStatus::Pending)
        urb.answeredPending = true;
    if (status == UsbStatus::Timeout)
        urb.stuck = true;
    if (status != UsbStatus::Pending)
        urb.waiting = urb.given = false;
    return status == UsbStatus::Timeout ? UsbStatus::Pending : status;
}

// True when the board has a control (or bulk OUT) URB it has not finished.
bool UsbfsDevice::waitingFor(bool control) const
{
    for (const auto& [_, conn] : connections_)
        for (const auto& urb : conn->pending)
            if (urb->waiting && urb->given && urb->control() == control)
                return true;
    return false;
}

std::size_t UsbfsDevice::discarded(const Urb& urb)
{
    if (urb.bulkIn())
        return board_.discarded(urb.urb().endpoint);
    if (urb.waiting && urb.given)
        board_.discarded(urb.control() ? 0 : urb.urb().endpoint);
    return 0;
}

void UsbfsDevice::modelAnswered()
{
    for (const auto& [_, c] : connections_)
        for (const auto& urb : c->pending)
            urb->answeredPending = false;
    updateReadiness();
}

void UsbfsDevice::finish(Connection& conn, std::unique_ptr<Urb> urb, int status, std::size_t actual)
{
    urb->status = status;
    urb->actual = actual;
    if (pace_.limited() && !urb->control() && actual > 0) {
        urb->due = pace_.carry(actual, urb->readySince);
        if (urb->due > IoctlServer::Clock::now())
            server_->at(urb->due, [this] { updateReadiness(); });
    }
    conn.done.push_back(std::move(urb));
}

bool UsbfsDevice::arrived(const Connection& conn)
{
    return !conn.done.empty() && conn.done.front()->due <= IoctlServer::Clock::now();
}

bool UsbfsDevice::reap(IoctlClient& client, Connection& conn)
{
    progress(conn);
    if (conn.done.empty()) {
        if (!gone())
            return false;
        complete(client, ENODEV);
        return true;
    }
    if (!arrived(conn))
        return false;
    std::unique_ptr<Urb> urb = std::move(conn.done.front());
    conn.done.pop_front();
    traceUrb(*urb, 'C', urb->status, urb->actual, urb->in());
    // As the kernel: the bytes moved into the client's buffer (after the
    // setup packet for control), its urb's status, then *arg = that urb.
    auto& handed = urb->local();
    handed.buffer = reinterpret_cast<void*>(urb->bufferAddress);
    handed.status = urb->status;
    handed.actual_length = static_cast<int>(urb->actual);
    const std::size_t skip = urb->control() ? 8 : 0;
    const auto moved = urb->in() ? urb->buffer().subspan(skip, std::min(urb->actual, urb->buffer().size() - skip))
                                 : std::span<uint8_t>();
    const bool written = client.write(urb->bufferAddress + skip, moved) && client.write(urb->address, urb->header) &&
                         client.write(client.argument(), bytesOf(urb->address));
    complete(client, written ? 0 : EFAULT);
    return true;
}

void UsbfsDevice::discard(IoctlClient& client, Connection& conn)
{
    // The argument is the client's urb pointer itself.
    const unsigned long address = client.argument();
    auto it = std::find_if(conn.pending.begin(), conn.pending.end(),
                           [address](const auto& urb) { return urb->address == address; });
    if (it == conn.pending.end()) {
        complete(client, EINVAL); // already completed
        return;
    }
    // A bulk IN keeps the packets it took before the discard.
    const std::size_t kept = discarded(**it);
    std::unique_ptr<Urb> urb = std::move(*it);
    conn.pending.erase(it);
    finish(conn, std::move(urb), -ENOENT, kept);
    complete(client, 0);
}

void UsbfsDevice::traceUrb(const Urb& urb, char kind, int status, std::size_t length, bool withData)
{
    if (!trace_.active())
        return;
    UrbEvent event;
    event.id = urb.address;
    event.kind = kind;
    event.busnum = busnum_;
    event.devnum = devnum_;
    event.status = status;
    event.length = static_cast<uint32_t>(length);
    event.flags = kernelFlags(urb.urb().flags, urb.in());
    event.timeNs = board_.traceTimeNs();
    std::span<const uint8_t> payload = urb.buffer();
    if (urb.control()) {
        event.type = TransferType::Control;
        event.endpoint = urb.in() ? 0x80 : 0x00;
        if (kind == 'S') {
            event.setup.emplace();
            std::copy_n(payload.begin(), 8, event.setup->begin());
        }
        payload = payload.subspan(8);
    } else {
        event.type = TransferType::Bulk;
        event.endpoint = urb.urb().endpoint;
    }
    if (withData)
        event.data = payload.first(std::min(length, payload.size()));
    trace_.record(event);
}

// URBs that will never be reaped still end in the trace, as usbmon shows
// every URB's completion: those done with their status, those pending with
// ENODEV once the board has left, else as killed by the close (ENOENT).
void UsbfsDevice::traceUnreaped(const Connection& conn)
{
    for (const auto& urb : conn.done)
        traceUrb(*urb, 'C', urb->status, urb->actual, urb->in());
    for (const auto& urb : conn.pending)
        traceUrb(*urb, 'C', gone() ? -ENODEV : -ENOENT, 0, false);
}

void UsbfsDevice::retryEvery1ms(std::function<bool()> attempt)
{
    server_->at(IoctlServer::Clock::now() + std::chrono::milliseconds(1), [this, attempt = std::move(attempt)]() mutable {
        if (attempt())
            updateReadiness();
        else
            retryEvery1ms(std::move(attempt));
    });
}

void UsbfsDevice::unplug()
{
    server_->call([this] {
        unplugged_ = true;
        server_->stopListening();
        updateReadiness(); // pending URBs end with ENODEV at the next reap
    });
}

void UsbfsDevice::watchUnplug(std::function<void()> watcher)
{
    server_->call([this, &watcher] { unplugWatcher_ = std::move(watcher); });
}

bool UsbfsDevice::idle()
{
    bool idle = false;
    server_->call([this, &idle] { idle = server_->idle(); });
    return idle;
}

bool UsbfsDevice::settled()
{
    bool settled = true;
    server_->call([this, &settled] {
        for (const auto& [_, conn] : connections_)
            settled = settled && conn->pending.empty() && conn->done.empty();
    });
    return settled;
}

bool UsbfsDevice::gone() const
{
    return unplugged_ || board_.vanished();
}

void UsbfsDevice::watchClaims(std::function<void(bool)> watcher)
{
    server_->call([this, &watcher] {
        claimWatcher_ = std::move(watcher);
        toldClaimed_ = !claims_.empty() || heldElsewhere_;
        if (claimWatcher_)
            claimWatcher_(toldClaimed_);
    });
}

void UsbfsDevice::tellClaims()
{
    const bool claimed = !claims_.empty() || heldElsewhere_;
    if (claimed == toldClaimed_)
        return;
    toldClaimed_ = claimed;
    if (claimWatcher_)
        claimWatcher_(toldClaimed_);
}

void UsbfsDevice::updateReadiness()
{
    if (!readiness_)
        return;
    // A vanished board completes every pending URB (with -ENODEV) at the next
    // reap; after that nothing is ready, so an event thread does not spin on
    // a node that only answers ENODEV.
    const bool vanished = gone();
    bool ready = false;
    for (const auto& [_, conn] : connections_) {
        ready = ready || arrived(*conn) || (vanished && !conn->pending.empty());
        for (const auto& urb : conn->pending)
            ready = ready || (urb->bulkIn() && !urb->stuck && !urb->answeredPending) ||
                    (urb->waiting && (urb->given ? !urb->answeredPending : !waitingFor(urb->control())));
    }
    readiness_->set(ready);
}

} // namespace mvsim
