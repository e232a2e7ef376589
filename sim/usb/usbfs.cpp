#include "usbfs.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace mvsim {
namespace {

// errno of an ioctl that failed with this board answer.
int errnoOf(UsbStatus status)
{
    switch (status) {
    case UsbStatus::Ok: return 0;
    case UsbStatus::Pending: return EAGAIN;
    case UsbStatus::Stall: return EPIPE;
    case UsbStatus::NoDevice: return ENODEV;
    case UsbStatus::Protocol: return EPROTO;
    case UsbStatus::Timeout: return ETIMEDOUT;
    case UsbStatus::Busy: return EBUSY;
    }
    return EIO;
}

void complete(UMockdevIoctlClient* client, int error)
{
    umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
}

GObjectPtr<UMockdevIoctlData> resolve(UMockdevIoctlData* parent, std::size_t offset, std::size_t length)
{
    GError* error = nullptr;
    GObjectPtr<UMockdevIoctlData> data(umockdev_ioctl_data_resolve(parent, offset, length, &error));
    GErrorPtr owned(error);
    return data;
}

// The ioctl argument read as a pointer to one 32-bit value.
std::optional<uint32_t> argU32(UMockdevIoctlClient* client)
{
    auto data = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(uint32_t));
    if (!data)
        return std::nullopt;
    uint32_t value;
    std::memcpy(&value, data->data, sizeof value);
    return value;
}

// A client reference that retry closures (std::function, so copyable) can hold.
std::shared_ptr<UMockdevIoctlClient> sharedRef(UMockdevIoctlClient* client)
{
    return {static_cast<UMockdevIoctlClient*>(g_object_ref(client)), GObjectUnref{}};
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

// One submitted URB: umockdev's local copy of the client's usbdevfs_urb, with
// the buffer pointer resolved to a local copy of the client's buffer.  Local
// changes are written back to the client when the URB is handed over at reap.
struct UsbfsDevice::Urb {
    GObjectPtr<UMockdevIoctlData> data;
    int status = 0;
    std::size_t actual = 0;
    bool stuck = false;         // the board answered Timeout: waits for a discard
    bool answeredPending = false; // the board had nothing yet; ask again after a change
    bool waiting = false;       // control or bulk OUT the board has not finished (its FPGA model works)
    bool given = false;         // waiting: the board has it (else it waits for the one before)

    usbdevfs_urb& urb() const { return *reinterpret_cast<usbdevfs_urb*>(data->data); }
    std::span<uint8_t> buffer() const
    {
        const auto& u = urb();
        if (u.buffer_length <= 0)
            return {};
        return {static_cast<uint8_t*>(u.buffer), static_cast<std::size_t>(u.buffer_length)};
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

// What the worker thread reaches the device through.  Every entry from the
// worker (ioctl, timer, client gone) takes the lock and finds the device, or
// null once it is destroyed: umockdev's worker outlives the testbed briefly.
struct UsbfsDevice::Guard {
    explicit Guard(UsbfsDevice* d) : device(d) {}
    ~Guard()
    {
        if (GMainContext* context = worker.load())
            g_main_context_unref(context);
    }
    std::mutex mutex;
    UsbfsDevice* device;
    std::atomic<GMainContext*> worker{nullptr}; // umockdev's, known from the first ioctl
};

namespace {

using GuardRef = std::shared_ptr<UsbfsDevice::Guard>;

// A guard reference handed to GLib as callback data, freed by GLib.
gpointer holdGuard(const GuardRef& guard)
{
    return std::make_unique<GuardRef>(guard).release();
}

void dropGuard(gpointer data, GClosure*)
{
    std::unique_ptr<GuardRef> owned(static_cast<GuardRef*>(data));
}

void releaseGuard(gpointer data)
{
    std::unique_ptr<GuardRef> owned(static_cast<GuardRef*>(data));
}

// On the worker: the board's FPGA model answered, so pending URBs may go on.
gboolean modelAnsweredOnWorker(gpointer data)
{
    const GuardRef& guard = *static_cast<GuardRef*>(data);
    std::scoped_lock lock(guard->mutex);
    if (guard->device)
        guard->device->modelAnswered();
    return G_SOURCE_REMOVE;
}

Setup setupOf(std::span<const uint8_t> b)
{
    return {b[0], b[1], le16(b.data() + 2), le16(b.data() + 4), le16(b.data() + 6)};
}

} // namespace

// Tied to a client object as its data: umockdev drops the client when the
// file descriptor is closed (its "connected" notification does not reach
// handlers in 0.17), and the data's destruction tells the device.
struct UsbfsDevice::ClientTie {
    GuardRef guard;
    UMockdevIoctlClient* client;

    static void gone(gpointer tie)
    {
        std::unique_ptr<ClientTie> owned(static_cast<ClientTie*>(tie));
        std::scoped_lock lock(owned->guard->mutex);
        if (owned->guard->device)
            owned->guard->device->disconnected(owned->client);
    }
};

// A timer on umockdev's worker context that repeats an attempt (under the
// device lock) until it reports that it is finished.  Owned by its source;
// its closure (and any client reference in it) is released by GLib after
// the last run, outside the lock, since dropping a client calls back.
struct UsbfsDevice::Retry {
    GuardRef guard;
    std::function<bool()> attempt;

    static gboolean fire(gpointer self)
    {
        auto* retry = static_cast<Retry*>(self);
        std::scoped_lock lock(retry->guard->mutex);
        UsbfsDevice* device = retry->guard->device;
        if (device && !retry->attempt())
            return G_SOURCE_CONTINUE;
        if (device)
            device->updateReadiness();
        return G_SOURCE_REMOVE;
    }
    static void free(gpointer self) { std::unique_ptr<Retry>(static_cast<Retry*>(self)); }
};

UsbfsDevice::UsbfsDevice(Board& board, uint16_t busnum, uint8_t devnum, Trace& trace,
                         std::unique_ptr<NodeReadiness> readiness)
    : board_(board), busnum_(busnum), devnum_(devnum), trace_(trace), readiness_(std::move(readiness)),
      guard_(std::make_shared<Guard>(this)), handler_(umockdev_ioctl_base_new())
{
    g_signal_connect_data(handler_.get(), "handle-ioctl", G_CALLBACK(&UsbfsDevice::onIoctl), holdGuard(guard_),
                          &dropGuard, GConnectFlags{});
    // Called on the model's thread: the work goes to umockdev's worker.
    board_.setModelWake([guard = guard_] {
        if (GMainContext* worker = guard->worker.load())
            g_main_context_invoke_full(worker, G_PRIORITY_DEFAULT, &modelAnsweredOnWorker, holdGuard(guard),
                                       &releaseGuard);
    });
}

UsbfsDevice::~UsbfsDevice()
{
    // The board's wake keeps the guard, which now leads nowhere: a retired
    // node's device may outlive its board, so the board is not touched here.
    std::scoped_lock lock(guard_->mutex);
    guard_->device = nullptr;
    connections_.clear();
}

const char* UsbfsDevice::tieKey()
{
    return "mvsim-usbfs-connection";
}

gboolean UsbfsDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    const GuardRef& guard = *static_cast<GuardRef*>(data);
    std::scoped_lock lock(guard->mutex);
    if (!guard->worker.load()) {
        GMainContext* worker = g_main_context_ref_thread_default();
        GMainContext* none = nullptr;
        if (!guard->worker.compare_exchange_strong(none, worker))
            g_main_context_unref(worker);
    }
    if (guard->device)
        guard->device->dispatch(client);
    else
        complete(client, ENODEV);
    return TRUE;
}

UsbfsDevice::Connection& UsbfsDevice::connection(UMockdevIoctlClient* client)
{
    auto& slot = connections_[client];
    if (!slot) {
        slot = std::make_unique<Connection>();
        auto tie = std::make_unique<ClientTie>(ClientTie{guard_, client});
        g_object_set_data_full(G_OBJECT(client), tieKey(), tie.release(), &ClientTie::gone);
        board_.opened(); // a client is one open file descriptor
    }
    return *slot;
}

// The file descriptor was closed: the kernel drops its claims and kills its URBs.
void UsbfsDevice::disconnected(UMockdevIoctlClient* client)
{
    auto it = connections_.find(client);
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
    connections_.erase(it);
    tellClaims();
    updateReadiness();
}

void UsbfsDevice::dispatch(UMockdevIoctlClient* client)
{
    Connection& conn = connection(client);
    const gulong request = umockdev_ioctl_client_get_request(client);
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
        auto data = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(uint32_t));
        if (!data) {
            complete(client, EFAULT);
            break;
        }
        const uint32_t caps = UsbfsCapabilities;
        std::memcpy(data->data, &caps, sizeof caps);
        complete(client, 0);
        break;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM: // struct usbdevfs_disconnect_claim starts with the interface
        if (auto interface = argU32(client))
            claim(client, conn, *interface);
        else
            complete(client, EFAULT);
        break;
    case USBDEVFS_RELEASEINTERFACE:
        if (auto interface = argU32(client))
            release(client, conn, *interface);
        else
            complete(client, EFAULT);
        break;
    case USBDEVFS_RESET:
        complete(client, errnoOf(board_.reset()));
        break;
    case USBDEVFS_CLEAR_HALT:
        if (auto endpoint = argU32(client))
            complete(client, errnoOf(board_.clearHalt(static_cast<uint8_t>(*endpoint))));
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
            retryEvery1ms([this, client = sharedRef(client)]() {
                auto it = connections_.find(client.get());
                return !umockdev_ioctl_client_get_connected(client.get()) || it == connections_.end() ||
                       reap(client.get(), *it->second);
            });
        break;
    case USBDEVFS_DISCARDURB:
        discard(client, conn);
        break;
    default:
        complete(client, ENOTTY);
        break;
    }
    if (unplugWatcher_ && !unplugged_ && board_.unplugged())
        unplugWatcher_();
    updateReadiness();
}

void UsbfsDevice::claim(UMockdevIoctlClient* client, Connection& conn, unsigned interface)
{
    auto grant = [this, client, interface](Connection& owner) {
        if (claims_[interface] == &owner) {
            complete(client, 0);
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
        complete(client, errnoOf(status));
    };
    auto owner = claims_.find(interface);
    if (owner == claims_.end() || owner->second == &conn || !connected(owner->second)) {
        grant(conn);
        return;
    }
    // A close() by the current owner reaches us later than a claim that the
    // same program sends right after it, so wait up to 20 ms before EBUSY.
    retryEvery1ms([this, client = sharedRef(client), interface, grant, tries = 20]() mutable {
        auto it = connections_.find(client.get());
        if (it == connections_.end())
            return true; // the waiting client went away
        auto held = claims_.find(interface);
        const bool busy = held != claims_.end() && held->second != it->second.get() && connected(held->second);
        if (busy && --tries > 0)
            return false;
        if (busy)
            complete(client.get(), EBUSY);
        else
            grant(*it->second);
        return true;
    });
}

// False once the owner's file descriptor is closed, before umockdev drops its client.
bool UsbfsDevice::connected(const Connection* conn) const
{
    for (const auto& [client, c] : connections_)
        if (c.get() == conn)
            return umockdev_ioctl_client_get_connected(client);
    return false;
}

void UsbfsDevice::release(UMockdevIoctlClient* client, Connection& conn, unsigned interface)
{
    auto held = claims_.find(interface);
    if (held == claims_.end() || held->second != &conn) {
        complete(client, EINVAL);
        return;
    }
    claims_.erase(held);
    tellClaims();
    complete(client, errnoOf(board_.release(static_cast<int>(interface))));
}

void UsbfsDevice::submit(UMockdevIoctlClient* client, Connection& conn)
{
    auto urb = std::make_unique<Urb>();
    urb->data = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_urb));
    if (!urb->data) {
        complete(client, EFAULT);
        return;
    }
    auto& u = urb->urb();
    // The parent keeps the resolved buffer; urb.buffer now points to the local copy.
    if (u.buffer_length > 0 && !resolve(urb->data.get(), offsetof(usbdevfs_urb, buffer), u.buffer_length)) {
        complete(client, EFAULT);
        return;
    }
    const bool control = u.type == USBDEVFS_URB_TYPE_CONTROL;
    if ((control && u.buffer_length < 8) || (!control && u.type != USBDEVFS_URB_TYPE_BULK)) {
        complete(client, EINVAL);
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
    }

    switch (status) {
    case UsbStatus::NoDevice:
        complete(client, ENODEV);
        return;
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
            // The board may get data from outside the bus (a test thread):
            // look again every 10 ms rather than never.
            if (!recheckScheduled_) {
                recheckScheduled_ = true;
                retryEvery1ms([this, tries = 10]() mutable {
                    if (--tries > 0)
                        return false;
                    for (const auto& [_, c] : connections_)
                        for (const auto& u : c->pending)
                            u->answeredPending = false;
                    recheckScheduled_ = false;
                    return true;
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

void UsbfsDevice::discarded(const Urb& urb)
{
    if (urb.bulkIn())
        board_.discarded(urb.urb().endpoint);
    else if (urb.waiting && urb.given)
        board_.discarded(urb.control() ? 0 : urb.urb().endpoint);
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
    conn.done.push_back(std::move(urb));
}

bool UsbfsDevice::reap(UMockdevIoctlClient* client, Connection& conn)
{
    progress(conn);
    if (conn.done.empty()) {
        if (!gone())
            return false;
        complete(client, ENODEV);
        return true;
    }
    auto slot = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
    if (!slot) {
        complete(client, EFAULT);
        return true;
    }
    std::unique_ptr<Urb> urb = std::move(conn.done.front());
    conn.done.pop_front();
    auto& u = urb->urb();
    u.status = urb->status;
    u.actual_length = static_cast<int>(urb->actual);
    traceUrb(*urb, 'C', urb->status, urb->actual, urb->in());
    // *arg = the client's urb; the urb and its buffer are written back on completion.
    umockdev_ioctl_data_set_ptr(slot.get(), 0, urb->data.get());
    complete(client, 0);
    return true;
}

void UsbfsDevice::discard(UMockdevIoctlClient* client, Connection& conn)
{
    // The argument is the client's urb pointer itself.
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    gulong address = 0;
    std::memcpy(&address, arg->data, sizeof address);
    auto it = std::find_if(conn.pending.begin(), conn.pending.end(),
                           [address](const auto& urb) { return urb->data->client_addr == address; });
    if (it == conn.pending.end()) {
        complete(client, EINVAL); // already completed
        return;
    }
    discarded(**it);
    std::unique_ptr<Urb> urb = std::move(*it);
    conn.pending.erase(it);
    finish(conn, std::move(urb), -ENOENT, 0);
    complete(client, 0);
}

void UsbfsDevice::traceUrb(const Urb& urb, char kind, int status, std::size_t length, bool withData)
{
    if (!trace_.active())
        return;
    UrbEvent event;
    event.id = urb.data->client_addr;
    event.kind = kind;
    event.busnum = busnum_;
    event.devnum = devnum_;
    event.status = status;
    event.length = static_cast<uint32_t>(length);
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

void UsbfsDevice::retryEvery1ms(std::function<bool()> attempt)
{
    auto retry = std::make_unique<Retry>(Retry{guard_, std::move(attempt)});
    GSourcePtr source(g_timeout_source_new(1));
    g_source_set_callback(source.get(), &Retry::fire, retry.release(), &Retry::free);
    // Inside a handler the thread default context is the worker's.
    g_source_attach(source.get(), g_main_context_get_thread_default());
}

void UsbfsDevice::unplug()
{
    std::scoped_lock lock(guard_->mutex);
    unplugged_ = true;
    updateReadiness(); // pending URBs end with ENODEV at the next reap
}

void UsbfsDevice::watchUnplug(std::function<void()> watcher)
{
    std::scoped_lock lock(guard_->mutex);
    unplugWatcher_ = std::move(watcher);
}

bool UsbfsDevice::gone() const
{
    return unplugged_ || board_.vanished();
}

void UsbfsDevice::watchClaims(std::function<void(bool)> watcher)
{
    std::scoped_lock lock(guard_->mutex);
    claimWatcher_ = std::move(watcher);
    toldClaimed_ = !claims_.empty() || heldElsewhere_;
    if (claimWatcher_)
        claimWatcher_(toldClaimed_);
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
        ready = ready || !conn->done.empty() || (vanished && !conn->pending.empty());
        for (const auto& urb : conn->pending)
            ready = ready || (urb->bulkIn() && !urb->stuck && !urb->answeredPending) ||
                    (urb->waiting && (urb->given ? !urb->answeredPending : !waitingFor(urb->control())));
    }
    readiness_->set(ready);
}

} // namespace mvsim
