#include "testbed.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "interface_driver.h"
#include "node_access.h"
#include "node_readiness.h"
#include "sysfs_files.h"
#include "uevent_notice.h"
#include "usbfs.h"

namespace mvsim {
namespace {

using Clock = std::chrono::steady_clock;

// How often the testbed's thread looks at the boards.
constexpr auto PollInterval = std::chrono::milliseconds(5);

} // namespace

// One port of the root hub and the board on it.
struct Testbed::Slot {
    unsigned port = 0;
    std::unique_ptr<Board> board;
    // While the board is on the bus:
    bool present = false;
    uint16_t bus = SuperSpeedBus; // that of its speed (its boot loader's and firmware's may differ)
    unsigned devnum = 0;
    std::unique_ptr<UsbfsDevice> device;
    std::unique_ptr<InterfaceDriver> interface;
    std::unique_ptr<NodeAccess> access; // the node's open refusal, as the board tells it
    // While it is away and will come back by itself:
    std::optional<Clock::time_point> comeBack;
    bool comeBackAsFirmware = false;
    std::optional<uint32_t> started; // boot loader: the entry address it was told to start
    std::optional<Clock::time_point> startedAt;
    // The board's other self, for a board whose firmware came through its
    // boot loader: the boot loader while the firmware runs (a power loss
    // brings it back), the firmware board while the boot loader runs (its
    // next start brings that back, with its serial and user id).
    std::unique_ptr<Board> otherSelf;
};

// A started boot loader leaves once the host has taken the answer of its
// start request, as a real one ends the status stage before it disconnects;
// a host that never takes it does not keep it on the bus longer than this.
constexpr auto StartAnswerWait = std::chrono::seconds(1);

// A root hub of the host controller: a device of its bus, served as a board
// that it answers for.
struct Testbed::Hub {
    uint16_t bus = SuperSpeedBus;
    std::shared_ptr<RootHub> model;
    std::unique_ptr<Board> board;
    std::unique_ptr<UsbfsDevice> device;
    std::unique_ptr<InterfaceDriver> interface;
};

// A device node whose board left: it answers ENODEV to the clients that still
// hold it open, until the last of them has closed it (or its address is given
// out again).
struct Testbed::Retired {
    std::unique_ptr<UsbfsDevice> device;
    std::string devnode;
};

Testbed::Testbed() : Testbed(Options{}) {}

Testbed::Testbed(Options options)
    : options_(std::move(options)), testbed_(umockdev_testbed_new()),
      root_(GCharPtr(umockdev_testbed_get_root_dir(testbed_.get())).get()),
      thread_([this](std::stop_token stop) { lifecycle(stop); })
{
    std::scoped_lock lock(mutex_);
    for (const uint16_t bus : {SuperSpeedBus, HighSpeedBus})
        addRootHub(bus);
}

Testbed::~Testbed()
{
    thread_.request_stop();
    thread_.join();
    std::scoped_lock lock(mutex_);
    for (const auto& slot : slots_)
        slot->board->watchOpenRefusal(nullptr);
    // Stop serving (each device joins its thread) before the boards and the
    // testbed's folder go.
    for (const auto& slot : slots_)
        slot->device.reset();
    retired_.clear();
    slots_.clear();
    hubs_.clear();
    testbed_.reset();
}

Board& Testbed::addBoard(const BoardConfig& config)
{
    auto slot = std::make_unique<Slot>();
    slot->board = std::make_unique<Board>(config);
    std::scoped_lock lock(mutex_);
    slot->port = static_cast<unsigned>(slots_.size() + 1);
    // Each board has a port of its own on either hub, as the physical ports
    // of a host controller are on both.
    for (const auto& hub : hubs_) {
        hub->model->setPorts(slot->port);
        writeAttributes(root_ + "/sys/" + rootHubPath(hub->bus), {{"maxchild", std::to_string(slot->port)}});
    }
    attach(*slot);
    slots_.push_back(std::move(slot));
    return *slots_.back()->board;
}

unsigned Testbed::nextDevnum(uint16_t bus)
{
    // As the kernel does: the next address on the bus after the last one
    // given, skipping those in use, 2..127 round (1 is the root hub).
    unsigned& last = lastDevnum_.try_emplace(bus, 1).first->second;
    for (unsigned tries = 0; tries < 126; ++tries) {
        last = last >= 127 ? 2 : last + 1;
        const bool used = std::ranges::any_of(slots_, [bus, last](const auto& s) {
            return s->present && s->bus == bus && s->devnum == last;
        });
        if (!used)
            return last;
    }
    throw std::runtime_error("no free device address on bus " + std::to_string(bus));
}

void Testbed::addRootHub(uint16_t bus)
{
    auto hub = std::make_unique<Hub>();
    hub->bus = bus;
    hub->model = std::make_shared<RootHub>(bus == SuperSpeedBus);
    hub->board = std::make_unique<Board>(RootHub::boardConfig(hub->model));
    const Placement where = rootHubPlacement(bus, 0);
    const std::vector<uint8_t> descriptors = hub->board->descriptors();
    hub->device = serve(*hub->board, where, deviceRecord(hub->board->config(), descriptors, where));
    hub->device->bindKernelDriver("hub");
    hub->interface = std::make_unique<InterfaceDriver>(root_ + "/sys", where.entry, std::to_string(bus) + "-0", descriptors);
    hubs_.push_back(std::move(hub));
}

Testbed::Hub& Testbed::hubOf(uint16_t bus)
{
    const auto hub = std::ranges::find_if(hubs_, [bus](const auto& h) { return h->bus == bus; });
    if (hub == hubs_.end())
        throw std::runtime_error("no root hub on bus " + std::to_string(bus));
    return **hub;
}

std::unique_ptr<UsbfsDevice> Testbed::serve(Board& board, const Placement& where, const std::string& record)
{
    GError* raw = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_.get(), record.c_str(), &raw)) {
        GErrorPtr error(raw);
        throw std::runtime_error(std::string("umockdev rejected the device: ") + error->message);
    }
    const std::string node = devnodeOf(where.bus, where.devnum);
    std::unique_ptr<NodeReadiness> readiness;
    if (options_.fifoNodes)
        readiness = NodeReadiness::makeFifo(root_ + node);
    // Where umockdev's preload looks for the server of the node.
    return std::make_unique<UsbfsDevice>(board, where.bus, static_cast<uint8_t>(where.devnum), trace_,
                                         std::move(readiness), root_ + "/ioctl" + node);
}

// Puts the slot's board on the bus: sysfs entry, device node, usbfs handler,
// then the udev "add" event.
void Testbed::attach(Slot& slot)
{
    slot.bus = busOf(slot.board->config());
    slot.devnum = nextDevnum(slot.bus);
    const std::string node = devnodeOf(slot.bus, slot.devnum);
    // A node given out before: its old server goes (and frees the socket path).
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (it->devnode == node) {
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
    const Placement where = boardPlacement(slot.board->config(), slot.port, slot.devnum);
    slot.device = serve(*slot.board, where, deviceRecord(slot.board->config(), slot.board->descriptors(), where));
    slot.interface = std::make_unique<InterfaceDriver>(root_ + "/sys", sysfsPath(slot.bus, slot.port),
                                                       sysfsName(slot.bus, slot.port), slot.board->descriptors());
    slot.device->watchClaims([interface = slot.interface.get()](bool claimed) { interface->bind(claimed); });
    // Unconfigured, the kernel shows bConfigurationValue empty, and libusb reads it there.
    slot.device->watchConfiguration([file = root_ + "/sys/" + sysfsPath(slot.bus, slot.port) + "/bConfigurationValue"](
                                        uint8_t value) { std::ofstream(file) << (value ? "1\n" : ""); });
    // Called on the board's server thread, without the testbed's lock: a
    // wake-up lost in between costs one poll interval.
    slot.device->watchUnplug([this] {
        woken_ = true;
        wake_.notify_one();
    });
    slot.access = std::make_unique<NodeAccess>(root_ + node);
    slot.board->watchOpenRefusal([access = slot.access.get()](bool refused) { access->refuse(refused); });
    slot.present = true;
    slot.comeBack.reset();
    hubOf(slot.bus).model->setConnected(slot.port, true);
    sendUevent(root_, {"add", "/" + sysfsPath(slot.bus, slot.port), node});
}

// Takes the slot's board off the bus: its clients get ENODEV, its device
// node and sysfs entry go, then the udev "remove" event goes out.  That is
// the order a udev listener sees on a real bus (the kernel has removed both
// before udevd passes its event on), so that a program that lists the bus
// on hearing of a departure no longer finds the board.
void Testbed::detach(Slot& slot)
{
    slot.device->unplug();
    slot.device->watchClaims(nullptr);
    slot.device->watchConfiguration(nullptr);
    slot.device->watchUnplug(nullptr);
    slot.board->watchOpenRefusal(nullptr);
    slot.access.reset(); // the node as it was, so that it can be removed
    slot.interface.reset();
    const std::string node = devnodeOf(slot.bus, slot.devnum);
    umockdev_testbed_remove_device(testbed_.get(), ("/sys/" + sysfsPath(slot.bus, slot.port)).c_str());
    ::unlink((root_ + node).c_str()); // gone with the device, whatever umockdev left
    sendUevent(root_, {"remove", "/" + sysfsPath(slot.bus, slot.port), node});
    retire(std::move(slot.device), node);
    slot.present = false;
    hubOf(slot.bus).model->setConnected(slot.port, false);
}

void Testbed::retire(std::unique_ptr<UsbfsDevice> device, std::string devnode)
{
    retired_.push_back(Retired{std::move(device), std::move(devnode)});
}

// A board back on the bus after a replug.
void Testbed::powerUp(Slot& slot)
{
    if (options_.replugKeepsState) {
        slot.board->plugged();
        return;
    }
    // Firmware in RAM is lost with power: the boot loader in ROM runs again.
    // Swapped once powered up, so that a failed power-up leaves all as it was.
    const bool backToTheLoader = slot.otherSelf && !slot.board->config().bootloader;
    (backToTheLoader ? slot.otherSelf : slot.board)->powerCycle();
    if (backToTheLoader)
        std::swap(slot.board, slot.otherSelf);
}

// A started boot loader's board comes back running the firmware: the
// firmware board it was before, started afresh, or a new one.
void Testbed::startFirmware(Slot& slot, std::size_t index)
{
    if (slot.otherSelf) {
        slot.otherSelf->powerCycle();
        std::swap(slot.board, slot.otherSelf);
        return;
    }
    const BoardConfig config = options_.firmwareBoard ? options_.firmwareBoard(index) : BoardConfig{};
    slot.otherSelf = std::exchange(slot.board, std::make_unique<Board>(config));
}

Board& Testbed::board(std::size_t index)
{
    std::scoped_lock lock(mutex_);
    return *slots_.at(index)->board;
}

std::size_t Testbed::size() const
{
    std::scoped_lock lock(mutex_);
    return slots_.size();
}

std::string Testbed::devnode(std::size_t index) const
{
    std::scoped_lock lock(mutex_);
    const Slot& slot = *slots_.at(index);
    return devnodeOf(slot.bus, slot.devnum);
}

bool Testbed::present(std::size_t index) const
{
    std::scoped_lock lock(mutex_);
    return slots_.at(index)->present;
}

void Testbed::unplug(std::size_t index)
{
    std::scoped_lock lock(mutex_);
    Slot& slot = *slots_.at(index);
    slot.comeBack.reset();
    if (slot.present)
        detach(slot);
}

void Testbed::plug(std::size_t index)
{
    std::scoped_lock lock(mutex_);
    Slot& slot = *slots_.at(index);
    if (slot.present)
        return;
    powerUp(slot);
    attach(slot);
}

std::size_t Testbed::retiredNodes() const
{
    std::scoped_lock lock(mutex_);
    return retired_.size();
}

bool Testbed::nodesHeld() const
{
    std::scoped_lock lock(mutex_);
    return std::ranges::any_of(hubs_, [](const auto& h) { return !h->device->idle(); }) ||
           std::ranges::any_of(slots_, [](const auto& s) { return s->present && !s->device->idle(); }) ||
           std::ranges::any_of(retired_, [](const Retired& r) { return !r.device->idle(); });
}

std::optional<uint32_t> Testbed::firmwareStart(std::size_t index) const
{
    std::scoped_lock lock(mutex_);
    const Slot& slot = *slots_.at(index);
    // Told, but not yet gone: the testbed's thread has not looked yet.
    if (slot.board->config().bootloader && slot.board->startAddress())
        return slot.board->startAddress();
    return slot.started;
}

void Testbed::startTrace(const std::string& path, std::size_t dataCap)
{
    trace_.start(path, dataCap);
}

void Testbed::stopTrace()
{
    trace_.stop();
}

std::string Testbed::rootDir() const
{
    return root_;
}

void Testbed::lifecycle(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    // Woken early when a board is unplugged by a fault.
    while (!stop.stop_requested()) {
        wake_.wait_for(lock, stop, PollInterval, [this] { return woken_.exchange(false); });
        if (stop.stop_requested())
            break;
        try {
            serveBoards();
        } catch (const std::exception& e) {
            if (options_.onError)
                options_.onError(e.what());
        }
    }
}

// What the boards asked for since the last look, and the returns that are due.
void Testbed::serveBoards()
{
    const auto now = Clock::now();
    // A node of a board that left goes once the last program has closed it.
    std::erase_if(retired_, [](const Retired& r) { return r.device->idle(); });
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = *slots_[i];
        // Pulled by a fault first: a boot loader that starts nothing leaves all the same.
        if (slot.present && slot.board->unplugged()) {
            detach(slot);
            if (options_.replug) {
                slot.comeBack = now + *options_.replug;
                slot.comeBackAsFirmware = false;
            }
        } else if (slot.present && slot.board->config().bootloader && slot.board->startAddress()) {
            if (!slot.startedAt)
                slot.startedAt = now;
            if (slot.device->settled() || now >= *slot.startedAt + StartAnswerWait) {
                slot.started = slot.board->startAddress();
                slot.startedAt.reset();
                detach(slot);
                slot.comeBack = now + options_.reenumerate;
                slot.comeBackAsFirmware = true;
            }
        } else if (!slot.present && slot.comeBack && now >= *slot.comeBack) {
            if (slot.comeBackAsFirmware)
                startFirmware(slot, i);
            else
                powerUp(slot);
            slot.comeBack.reset();
            attach(slot);
        }
    }
}

} // namespace mvsim
