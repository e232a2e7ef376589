// Board: the USB entry points (locking, faults, records) around the model's
// parts in board_state.h.
#include "board.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "board_state.h"
#include "device_framework.h"
#include "usb_descriptors.h"

namespace mvsim {

using detail::BoardState;
using detail::FpgaModelInstance;
using detail::Operation;

namespace {

// Decides whether an operation goes ahead: NoDevice once vanished, the status
// of a fired Timeout / Stall / Protocol / Vanish, else Ok.  A fired fault that
// shapes the answer instead (short, split, corrupt, InitB, Done) is returned
// in fired for the caller to apply.
UsbStatus admit(BoardState& st, const Operation& operation, std::optional<FaultRule>& fired)
{
    if (st.vanished)
        return UsbStatus::NoDevice;
    fired = st.faults.onOperation(operation);
    if (!fired)
        return UsbStatus::Ok;
    switch (fired->kind) {
    case FaultKind::Timeout:
        return UsbStatus::Timeout; // nothing consumed; the host will discard it
    case FaultKind::Stall:
        return UsbStatus::Stall;
    case FaultKind::Protocol:
        return UsbStatus::Protocol;
    case FaultKind::Busy:
        return UsbStatus::Busy;
    case FaultKind::Vanish:
        st.vanished = true;
        return UsbStatus::NoDevice;
    case FaultKind::Unplug:
        st.vanished = true;
        st.unplugged = true;
        return UsbStatus::NoDevice;
    default:
        return UsbStatus::Ok;
    }
}

UsbStatus admit(BoardState& st, const Operation& operation)
{
    std::optional<FaultRule> unused;
    return admit(st, operation, unused);
}

// admit for a bulk endpoint: a halted one stalls without counting, and a
// fired stall halts it.
UsbStatus admitBulk(BoardState& st, uint8_t endpoint, FaultOp op, std::optional<FaultRule>& fired)
{
    if (!st.vanished && st.device.halted.contains(endpoint))
        return UsbStatus::Stall;
    const UsbStatus status = admit(st, {op}, fired);
    if (status == UsbStatus::Stall)
        st.device.halted.insert(endpoint);
    return status;
}

bool fired(const std::optional<FaultRule>& rule, FaultKind kind)
{
    return rule && rule->kind == kind;
}

// Field by field: GCC warns about designated initializers that omit members.
Event eventOf(Event::Kind kind, UsbStatus status, std::size_t length = 0, std::size_t actual = 0)
{
    Event e{};
    e.kind = kind;
    e.status = status;
    e.length = length;
    e.actual = actual;
    return e;
}

uint64_t realtimeNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// The link's rate for the time base: 400 MB/s, 2.5 ns a byte.
uint64_t onTheLink(std::size_t bytes)
{
    return static_cast<uint64_t>(bytes) * 5 / 2;
}

uint64_t startNs(const BoardConfig& config)
{
    return config.timeBase == TimeBase::Traffic ? TrafficEpochNs : realtimeNs();
}

// A transfer starts when the board takes it (in traffic time: the fixed idle
// after the last one), but not before the last one ended on the link; the
// model's calls for it carry that time.
void startTransfer(const BoardConfig& config, BoardState& st, std::size_t bytes)
{
    const uint64_t start =
        config.timeBase == TimeBase::Traffic ? st.linkFreeNs + config.idleNs : std::max(realtimeNs(), st.linkFreeNs);
    st.model.setTime(start);
    st.linkFreeNs = start + onTheLink(bytes);
}

FpgaModelInstance::Hooks modelHooks(const BoardConfig& config, const std::shared_ptr<detail::ModelSignals>& signals)
{
    FpgaModelInstance::Hooks hooks;
    hooks.sink = config.onModelError;
    hooks.watchdog = config.modelWatchdog;
    hooks.wallClock = config.timeBase == TimeBase::Wall;
    const auto wake = [signals] {
        std::function<void()> wake;
        {
            std::scoped_lock lock(signals->mutex);
            wake = signals->wake;
        }
        if (wake)
            wake();
    };
    hooks.answered = wake;
    // The cause is out before the board leaves, so that whoever sees the board gone finds it.
    hooks.ended = [signals, wake, failure = config.onModelFailure](const std::string& why) {
        if (failure)
            failure(why + "; the board left the bus");
        signals->ended = true;
        wake();
    };
    hooks.quitFailed = config.onModelFailure;
    return hooks;
}

void record(BoardState& st, Event event, std::span<const uint8_t> data = {})
{
    const auto kept = data.first(std::min(data.size(), detail::MaxEventData));
    event.data.assign(kept.begin(), kept.end());
    st.events.push(std::move(event), kept.size());
}

// A new FPGA's waveform file starts anew, as at power-up.
void startWave(const BoardConfig& config, BoardState& st)
{
    if (!config.coveragePath.empty())
        st.model.writeCoverageTo(config.coveragePath);
    if (config.wavePath.empty())
        return;
    st.model.setTime(std::max(startNs(config), st.linkFreeNs));
    if (const auto why = st.model.wave(config.wavePath))
        throw std::runtime_error("wave " + config.wavePath + ": " + *why);
}

// How an IN transfer that took filled bytes ends, packet by packet as the
// endpoint sends them: with a short or zero-length packet, or when its
// buffer is full at a packet's end; Overflow when the buffer ends inside a
// packet the board sends whole (the rest of that packet is gone); Pending
// while every packet was full and the buffer has room: it waits for more,
// or for the host's time-out.  A transfer a fault cut short (limit below
// asked) ends at limit.
UsbStatus endOfIn(const BoardConfig& config, BoardState& st, std::size_t filled, std::size_t limit, std::size_t asked)
{
    if (limit < asked)
        return UsbStatus::Ok;
    const std::size_t packet = detail::bulkPacketSize(config);
    if (filled < limit || limit == 0) {
        if (st.block.takeZeroLengthPacket() || filled % packet != 0)
            return UsbStatus::Ok;
        if (limit != 0 || !st.block.dataDue())
            return UsbStatus::Pending;
        // A zero-length buffer has no room for a data packet.
    } else if (limit % packet == 0 || !st.block.dataDue()) {
        return UsbStatus::Ok;
    }
    std::array<uint8_t, detail::MaxBulkPacketSize> spilled;
    std::size_t dropped = 0;
    st.block.deliver(std::span(spilled).first(packet - filled % packet), st.model, dropped);
    return UsbStatus::Overflow;
}

} // namespace

Board::Board(BoardConfig config)
    : config_(std::move(config)), signals_(std::make_shared<detail::ModelSignals>()),
      state_(std::make_unique<BoardState>(config_, modelHooks(config_, signals_), startNs(config_)))
{
    startWave(config_, *state_);
}

Board::~Board() = default;

UsbStatus Board::answered(BoardState& st, Event event, UsbStatus status)
{
    if (status == UsbStatus::NoDevice)
        st.vanished = st.unplugged = true;
    if (status != UsbStatus::Pending)
        record(st, std::move(event));
    return status;
}

BoardState& Board::current()
{
    if (signals_->ended)
        state_->vanished = true;
    return *state_;
}

uint64_t Board::traceTimeNs() const
{
    std::scoped_lock lock(mutex_);
    if (config_.timeBase == TimeBase::Traffic)
        return state_->linkFreeNs;
    // On the wall clock, a record waits for the link too: a transfer's calls
    // never carry a time later than the record of its submission.
    return std::max(realtimeNs(), state_->linkFreeNs);
}

void Board::setModelWake(std::function<void()> wake)
{
    if (config_.responder)
        config_.responder->setWake(wake);
    std::scoped_lock lock(mutex_); // signals_ changes with a power cycle
    std::scoped_lock signalsLock(signals_->mutex);
    signals_->wake = std::move(wake);
}


const BoardConfig& Board::config() const
{
    std::scoped_lock lock(mutex_);
    return config_;
}

std::vector<uint8_t> Board::descriptors() const
{
    std::scoped_lock lock(mutex_);
    if (config_.responder)
        if (auto recorded = config_.responder->descriptors())
            return *recorded;
    return detail::deviceAndConfiguration(config_);
}

// ---- USB side -----------------------------------------------------------------

UsbStatus Board::control(const Setup& setup, std::span<uint8_t> data, std::size_t& actual)
{
    std::scoped_lock lock(mutex_);
    BoardState& st = current();
    actual = 0;
    if (config_.responder) {
        const UsbStatus status = st.vanished ? UsbStatus::NoDevice : config_.responder->control(setup, data, actual);
        Event event = eventOf(Event::Kind::Control, status, setup.length, actual);
        event.setup = setup;
        return answered(st, std::move(event), status);
    }
    std::optional<FaultRule> fault;
    UsbStatus status = UsbStatus::Ok;
    if (st.awaitingControl) {
        // Asked again while the model works on it: already counted and admitted.
        fault = st.awaitingControl->fault;
        st.awaitingControl.reset();
        if (st.vanished)
            status = UsbStatus::NoDevice;
    } else {
        ++st.counters.controlTransfers;
        const bool in = (setup.requestType & 0x80) != 0;
        status = admit(st, {FaultOp::Control, setup.request, in}, fault);
        startTransfer(config_, st, 8 + setup.length);
    }
    if (status == UsbStatus::Ok) {
        const auto answer =
            detail::answerControl(config_, st, setup, data, fault ? std::optional(fault->kind) : std::nullopt);
        if (answer.status == UsbStatus::Pending) {
            st.awaitingControl = detail::Awaited{0, fault, 0, 0};
            return UsbStatus::Pending;
        }
        status = answer.status;
        actual = answer.actual;
    }
    if (status == UsbStatus::Ok && fired(fault, FaultKind::ShortReply))
        actual = std::min(actual, fault->count);
    if (status == UsbStatus::Ok && fired(fault, FaultKind::CorruptReadback) && actual > 0)
        data[actual / 2] ^= 0xff;
    Event event = eventOf(Event::Kind::Control, status, setup.length, actual);
    event.setup = setup;
    record(st, std::move(event), data.first(actual));
    return status;
}

UsbStatus Board::bulkOut(uint8_t endpoint, std::span<const uint8_t> data, std::size_t& actual)
{
    std::scoped_lock lock(mutex_);
    BoardState& st = current();
    actual = 0;
    if (config_.responder) {
        const UsbStatus status =
            st.vanished ? UsbStatus::NoDevice : config_.responder->bulkOut(endpoint, data, actual);
        Event event = eventOf(Event::Kind::BulkOut, status, data.size(), actual);
        event.endpoint = endpoint;
        return answered(st, std::move(event), status);
    }
    UsbStatus status = UsbStatus::Ok;
    if (st.awaitingOut) {
        // Asked again: done once the model answered every write it carried.
        if (!st.vanished && !st.model.settled(st.awaitingOut->mark))
            return UsbStatus::Pending;
        const bool refused = st.model.refusedSince(st.awaitingOut->mark);
        const std::size_t taken = st.awaitingOut->limit;
        const bool cut = st.awaitingOut->fault.has_value();
        st.awaitingOut.reset();
        status = st.vanished ? UsbStatus::NoDevice : refused ? UsbStatus::Stall : UsbStatus::Ok;
        actual = status == UsbStatus::Ok ? taken : 0;
        if (cut && status == UsbStatus::Ok)
            status = UsbStatus::Stall;
    } else {
        std::optional<FaultRule> fault;
        status = admitBulk(st, endpoint, FaultOp::BulkOut, fault);
        const bool served = endpoint == BulkOutEndpoint && detail::hasBulkEndpoint(config_, st.device, endpoint);
        if (status == UsbStatus::Ok && !served)
            status = UsbStatus::Stall;
        // A blank FPGA takes no block data: the FX3's buffers stay full.
        if (status == UsbStatus::Ok && st.blank && !st.fpga.configuring())
            status = UsbStatus::Timeout;
        if (status == UsbStatus::Ok) {
            // A cut transfer: the first bytes are taken as usual, then the endpoint halts.
            const bool cut = fired(fault, FaultKind::Cut);
            const auto taken = cut ? data.first(std::min(data.size(), fault->count)) : data;
            startTransfer(config_, st, taken.size());
            const uint64_t mark = st.model.mark();
            if (st.fpga.configuring())
                st.fpga.capture(taken);
            else if (!st.block.receive(taken, st.model))
                status = UsbStatus::Stall; // the model refused write data: the host's write fails
            if (st.block.takeDroppedAnswer())
                st.device.halted.insert(BulkInEndpoint);
            if (cut)
                st.device.halted.insert(endpoint);
            if (st.model.mark() != mark) {
                st.awaitingOut = detail::Awaited{st.model.mark(), cut ? fault : std::nullopt, taken.size(), 0};
                return UsbStatus::Pending;
            }
            actual = status == UsbStatus::Ok ? taken.size() : 0;
            if (cut)
                status = UsbStatus::Stall;
        }
    }
    ++st.counters.bulkOutTransfers;
    st.counters.bulkOutBytes += actual;
    Event event = eventOf(Event::Kind::BulkOut, status, data.size(), actual);
    event.endpoint = endpoint;
    record(st, std::move(event), data.first(actual));
    return status;
}

UsbStatus Board::bulkIn(uint8_t endpoint, std::span<uint8_t> data, std::size_t& actual)
{
    std::scoped_lock lock(mutex_);
    BoardState& st = current();
    actual = 0;
    if (config_.responder) {
        const UsbStatus status = st.vanished ? UsbStatus::NoDevice : config_.responder->bulkIn(endpoint, data, actual);
        Event event = eventOf(Event::Kind::BulkIn, status, data.size(), actual);
        event.endpoint = endpoint;
        return answered(st, std::move(event), status);
    }
    const bool served = detail::hasBulkEndpoint(config_, st.device, endpoint) && endpoint == BulkInEndpoint;
    // Waiting for data is not an operation yet: not counted, faulted or recorded,
    // since the emulation asks again on every reap; nor is waiting for more of
    // it.  A halted endpoint answers at once.
    if (!st.vanished && served && !st.block.answerDue() && !st.device.halted.contains(endpoint))
        return UsbStatus::Pending;
    UsbStatus status = UsbStatus::Ok;
    std::size_t limit = data.size();
    std::size_t filled = 0;
    if (st.awaitingIn) {
        // Asked again while the model reads or more packets may come:
        // admitted already, and the bytes before filled are in this transfer.
        limit = st.awaitingIn->limit;
        filled = st.awaitingIn->filled;
        st.awaitingIn.reset();
        if (st.vanished)
            status = UsbStatus::NoDevice;
        else if (st.device.halted.contains(endpoint))
            status = UsbStatus::Stall;
    } else {
        std::optional<FaultRule> fault;
        status = admitBulk(st, endpoint, FaultOp::BulkIn, fault);
        if (status == UsbStatus::Ok && !served)
            status = UsbStatus::Stall;
        if (status == UsbStatus::Ok && fired(fault, FaultKind::Late)) {
            // Ready too late for this transfer, which the host's time-out ends; the
            // answer stays in the endpoint's buffer.
            st.block.holdAnswer();
            status = UsbStatus::Timeout;
        }
        if (fired(fault, FaultKind::ShortReply))
            limit = std::min(limit, fault->count);
        if (status == UsbStatus::Ok)
            if (const auto piece = st.faults.takeSplitPiece())
                limit = std::min(limit, *piece);
        if (status == UsbStatus::Ok)
            startTransfer(config_, st, std::min(limit, st.block.queued()));
    }
    if (status == UsbStatus::Ok) {
        // A model that refuses the read stalls the answer's transfer.
        std::size_t delivered = 0;
        const auto outcome = st.block.deliver(data.first(limit).subspan(filled), st.model, delivered);
        filled += delivered;
        if (outcome == detail::Outcome::Pending) {
            st.awaitingIn = detail::Awaited{0, std::nullopt, limit, filled};
            return UsbStatus::Pending;
        }
        status = outcome == detail::Outcome::Done ? endOfIn(config_, st, filled, limit, data.size()) : UsbStatus::Stall;
        if (status == UsbStatus::Pending) {
            st.awaitingIn = detail::Awaited{0, std::nullopt, limit, filled};
            return UsbStatus::Pending;
        }
        actual = status == UsbStatus::Ok || status == UsbStatus::Overflow ? filled : 0;
    }
    ++st.counters.bulkInTransfers;
    st.counters.bulkInBytes += actual;
    Event event = eventOf(Event::Kind::BulkIn, status, data.size(), actual);
    event.endpoint = endpoint;
    record(st, std::move(event));
    return status;
}

UsbStatus Board::claim(int interface)
{
    std::scoped_lock lock(mutex_);
    BoardState& st = current();
    ++st.counters.claims;
    const UsbStatus status = admit(st, {FaultOp::Claim});
    Event event = eventOf(Event::Kind::Claim, status);
    event.interface = interface;
    record(st, std::move(event));
    return status;
}

UsbStatus Board::release(int interface)
{
    std::scoped_lock lock(mutex_);
    BoardState& st = current();
    const UsbStatus status = st.vanished ? UsbStatus::NoDevice : UsbStatus::Ok;
    Event event = eventOf(Event::Kind::Release, status);
    event.interface = interface;
    record(st, std::move(event));
    return status;
}

UsbStatus Board::reset()
{
    std::scoped_lock lock(mutex_);
    BoardState& st = current();
    ++st.counters.resets;
    const UsbStatus status = admit(st, {FaultOp::Reset});
    if (status == UsbStatus::Ok) {
        // A port reset restarts the firmware's endpoints; memory survives.
        st.block.flushOut();
        st.block.flushIn(st.model);
        st.device.halted.clear();
        st.device.alternate = 0;
        st.fpga.abort();
    }
    record(st, eventOf(Event::Kind::Reset, status));
    return status;
}

UsbStatus Board::clearHalt(uint8_t endpoint)
{
    std::scoped_lock lock(mutex_);
    BoardState& st = current();
    ++st.counters.clearHalts;
    if (config_.responder) {
        const UsbStatus status = st.vanished ? UsbStatus::NoDevice : config_.responder->clearHalt(endpoint);
        Event event = eventOf(Event::Kind::ClearHalt, status);
        event.endpoint = endpoint;
        return answered(st, std::move(event), status);
    }
    const UsbStatus status = admit(st, {FaultOp::ClearHalt});
    if (status == UsbStatus::Ok)
        detail::resetEndpoint(st, endpoint);
    Event event = eventOf(Event::Kind::ClearHalt, status);
    event.endpoint = endpoint;
    record(st, std::move(event));
    return status;
}

std::size_t Board::discarded(uint8_t endpoint)
{
    // Nothing was taken from the answer when the transfer went pending (or
    // timed out), so the answer stays queued, as data would stay in the
    // endpoint buffer; the next header counts and drops it, unless it was
    // held (late).  A transfer the model still works on is given up: its
    // calls run to their end, and a read's words wait for the next IN
    // transfer, as in the FX3's buffer.
    std::scoped_lock lock(mutex_);
    BoardState& st = *state_;
    if (config_.responder) {
        config_.responder->discarded(endpoint);
        return 0;
    }
    std::size_t kept = 0;
    if (endpoint == BulkInEndpoint) {
        kept = st.awaitingIn ? st.awaitingIn->filled : 0;
        st.awaitingIn.reset();
    } else if (endpoint == BulkOutEndpoint)
        st.awaitingOut.reset();
    else if (endpoint == 0)
        st.awaitingControl.reset();
    return kept;
}

void Board::opened()
{
    std::scoped_lock lock(mutex_);
    ++state_->counters.opens;
    state_->faults.onOpen();
    tellOpenRefusal();
}

void Board::watchOpenRefusal(std::function<void(bool)> watcher)
{
    std::scoped_lock lock(mutex_);
    openWatcher_ = std::move(watcher);
    if (openWatcher_)
        openWatcher_(openRefused_);
}

void Board::tellOpenRefusal()
{
    const bool refused = state_->faults.refusesOpen();
    if (refused == openRefused_)
        return;
    openRefused_ = refused;
    if (openWatcher_)
        openWatcher_(refused);
}

bool Board::unplugged() const
{
    std::scoped_lock lock(mutex_);
    return state_->unplugged;
}

void Board::plugged()
{
    std::scoped_lock lock(mutex_);
    state_->vanished = false;
    state_->unplugged = false;
    state_->device = {}; // enumerated again: configured, setting 0, no halts
    state_->block.flushOut();
    state_->block.flushIn(state_->model);
    state_->awaitingOut.reset();
    state_->awaitingIn.reset();
    state_->awaitingControl.reset();
}

void Board::powerCycle()
{
    std::scoped_lock lock(mutex_);
    // The new model reaches the board through signals of its own: the old
    // one may still tell its end while it goes.
    auto signals = std::make_shared<detail::ModelSignals>();
    // Simulated time goes on across the power cut, as the trace's does.
    const uint64_t now = config_.timeBase == TimeBase::Traffic ? state_->linkFreeNs : realtimeNs();
    auto fresh = std::make_unique<BoardState>(config_, modelHooks(config_, signals), now);
    startWave(config_, *fresh);
    fresh->faults = std::move(state_->faults);
    fresh->events = std::move(state_->events);
    fresh->counters = state_->counters;
    state_ = std::move(fresh);
    signals_ = std::move(signals);
}

uint8_t Board::configuration() const
{
    std::scoped_lock lock(mutex_);
    return state_->device.configuration;
}

bool Board::hasBulkEndpoint(uint8_t endpoint) const
{
    std::scoped_lock lock(mutex_);
    return detail::hasBulkEndpoint(config_, state_->device, endpoint);
}

bool Board::vanished() const
{
    std::scoped_lock lock(mutex_);
    return state_->vanished || signals_->ended;
}

// ---- Test side: inspection ---------------------------------------------------

std::vector<Event> Board::events() const
{
    std::scoped_lock lock(mutex_);
    return state_->events.snapshot();
}

std::vector<BlockCommand> Board::blockCommands() const
{
    std::scoped_lock lock(mutex_);
    return state_->block.commands();
}

Counters Board::counters() const
{
    std::scoped_lock lock(mutex_);
    Counters c = state_->counters;
    c.headerDataViolations = state_->block.violations();
    return c;
}

void Board::clearRecord()
{
    std::scoped_lock lock(mutex_);
    state_->events.clear();
    state_->block.clearRecord();
    state_->counters = {};
}

std::vector<uint8_t> Board::readMemory(uint32_t address, std::size_t length) const
{
    std::scoped_lock lock(mutex_);
    std::vector<uint8_t> bytes(length);
    if (!state_->model.readNow(address, bytes, true))
        throw std::runtime_error("the FPGA model refused readMemory()");
    return bytes;
}

void Board::writeMemory(uint32_t address, std::span<const uint8_t> bytes)
{
    std::scoped_lock lock(mutex_);
    if (!state_->model.writeNow(address, bytes, true))
        throw std::runtime_error("the FPGA model refused writeMemory()");
}

std::vector<uint8_t> Board::lastDesign() const
{
    std::scoped_lock lock(mutex_);
    return state_->fpga.design();
}

uint32_t Board::fpgaResets() const
{
    std::scoped_lock lock(mutex_);
    return state_->fpga.resets();
}

std::vector<uint8_t> Board::bootRam(uint32_t address, std::size_t length) const
{
    std::scoped_lock lock(mutex_);
    return state_->bootRam.read(address, length);
}

std::optional<uint32_t> Board::startAddress() const
{
    std::scoped_lock lock(mutex_);
    return state_->startAddress;
}

std::array<uint8_t, 64> Board::userIdRecord() const
{
    std::scoped_lock lock(mutex_);
    return config_.userId;
}

// ---- Test side: configuration ------------------------------------------------

void Board::setFirmwareVersion(std::array<uint8_t, 4> bytes)
{
    std::scoped_lock lock(mutex_);
    config_.firmwareVersion = bytes;
}

void Board::setSerial(std::span<const uint8_t> bytes)
{
    std::scoped_lock lock(mutex_);
    detail::fillRecord(config_.serial, bytes, "serial");
}

void Board::setDerivate(std::span<const uint8_t> bytes)
{
    std::scoped_lock lock(mutex_);
    detail::fillRecord(config_.derivate, bytes, "derivate");
}

void Board::setUserIdRecord(std::span<const uint8_t> bytes)
{
    std::scoped_lock lock(mutex_);
    detail::fillRecord(config_.userId, bytes, "user id");
}

void Board::setInitB(bool high)
{
    std::scoped_lock lock(mutex_);
    config_.initB = high;
}

void Board::setDoneRule(DoneRule rule)
{
    std::scoped_lock lock(mutex_);
    config_.done = rule;
}

void Board::addFault(const FaultRule& rule)
{
    std::scoped_lock lock(mutex_);
    state_->faults.add(rule);
    tellOpenRefusal();
}

void Board::clearFaults()
{
    std::scoped_lock lock(mutex_);
    state_->faults.clear();
    tellOpenRefusal();
}

} // namespace mvsim
