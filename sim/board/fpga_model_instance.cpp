#include "fpga_model_instance.h"

#include <algorithm>

#include "memory_model.h"

namespace mvsim::detail {

namespace {

// Starts a contained model's wave; the reason when it cannot.
std::optional<std::string> startWave(ModelProcess& process, wire::Request request, const std::string& path)
{
    // The request is a copy that already carries the simulated time; only the operation and the
    // payload length are filled in here.
    request.op = wire::Op::Wave;
    request.length = path.size();
    const auto answer = process.wait(process.post(request, std::vector<uint8_t>(path.begin(), path.end())));
    if (!answer)
        return "FPGA model '" + process.name() + "' ended";
    return answer->result == MVSIM_MODEL_OK ? std::nullopt : std::optional(answer->text);
}

void postCoverage(ModelProcess& process, wire::Request request, const std::string& path)
{
    request.op = wire::Op::Coverage;
    request.length = path.size();
    process.post(request, std::vector<uint8_t>(path.begin(), path.end()));
}

} // namespace

FpgaModelInstance::FpgaModelInstance(const FpgaModelSource& source, Hooks hooks, uint64_t timeNs)
    : hooks_(std::move(hooks)), timeNs_(timeNs)
{
    clear(source);
    if (source.path.empty()) {
        calls_.emplace(source.interface ? *source.interface : memoryModel(), source.args, timeNs, hooks_.wallClock);
        return;
    }
    ModelProcess::Events events{hooks_.answered, hooks_.sink, hooks_.ended, hooks_.quitFailed};
    process_ = std::make_unique<ModelProcess>(source.path, source.args, timeNs, hooks_.wallClock, hooks_.watchdog,
                                              std::move(events));
}

void FpgaModelInstance::clear(const FpgaModelSource& source)
{
    starter_ = {}; // joins a start still running
    starting_ = {};
    startFailure_.reset();
    process_.reset();
    calls_.reset();
    read_.reset();
    configure_.reset();
    reset_.reset();
    library_ = source.library;
}

void FpgaModelInstance::become(const FpgaModelSource& source)
{
    clear(source);
    if (source.path.empty()) {
        try {
            calls_.emplace(source.interface ? *source.interface : memoryModel(), source.args, timeNs_,
                           hooks_.wallClock);
            if (!coveragePath_.empty())
                calls_->writeCoverageTo(coveragePath_);
        } catch (...) {
            // Something to call until the next configuration.
            calls_.emplace(memoryModel(), "", timeNs_, hooks_.wallClock);
            throw;
        }
        return;
    }
    // A new FPGA's wave starts anew, in the background too.  The wake goes
    // out once the future holds the outcome: woken before, the board would
    // find the model still starting and wait for a wake that never comes.
    ModelProcess::Events events{hooks_.answered, hooks_.sink, hooks_.ended, hooks_.quitFailed};
    std::promise<std::unique_ptr<ModelProcess>> outcome;
    starting_ = outcome.get_future();
    starter_ = std::jthread([outcome = std::move(outcome), source, events, watchdog = hooks_.watchdog,
                             wallClock = hooks_.wallClock, waveRequest = request(wire::Op::Wave), wave = wavePath_,
                             coverage = coveragePath_]() mutable {
        try {
            auto process = std::make_unique<ModelProcess>(source.path, source.args, waveRequest.timeNs, wallClock,
                                                          watchdog, events);
            if (!wave.empty())
                if (const auto why = startWave(*process, waveRequest, wave); why && events.said)
                    events.said("wave: " + *why);
            if (!coverage.empty())
                postCoverage(*process, waveRequest, coverage);
            outcome.set_value(std::move(process));
        } catch (...) {
            outcome.set_exception(std::current_exception());
        }
        if (events.answered)
            events.answered();
    });
}

bool FpgaModelInstance::started()
{
    if (!starting_.valid())
        return true;
    if (starting_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    try {
        process_ = starting_.get();
    } catch (const std::exception& e) {
        startFailure_ = e.what();
        if (hooks_.sink)
            hooks_.sink(e.what());
        // Something to call until the next configuration.
        calls_.emplace(memoryModel(), "", timeNs_, hooks_.wallClock);
    }
    return true;
}

void FpgaModelInstance::waitStarted()
{
    if (starting_.valid())
        starting_.wait();
    // The future is ready now, so this installs process_ or the fallback memory.
    started();
}

std::string FpgaModelInstance::name() const
{
    return process_ ? process_->name() : calls_ ? calls_->name() : "starting";
}

wire::Request FpgaModelInstance::request(wire::Op op, uint32_t address, uint64_t length, bool incrementing) const
{
    wire::Request r{};
    r.op = op;
    r.address = address;
    r.length = length;
    r.timeNs = timeNs_;
    r.incrementing = incrementing;
    return r;
}

bool FpgaModelInstance::report(bool ok)
{
    if (!ok && hooks_.sink)
        hooks_.sink(error_);
    return ok;
}

// Has three results: an answer; nothing with pending set, so ask again later; or nothing with
// pending clear, so the caller must post a new request.
std::optional<ModelProcess::Answer> FpgaModelInstance::answerOf(std::optional<Awaited>& awaited, const Awaited& asked,
                                                                bool& pending)
{
    pending = false;
    if (!awaited)
        return std::nullopt;
    // Holds even if the new question differs from the awaited one: the old answer must arrive
    // before another request of this kind is posted.
    if (!process_->answeredThrough(awaited->ticket)) {
        pending = true;
        return std::nullopt;
    }
    auto answer = process_->take(awaited->ticket);
    // The ticket is not compared, as the caller does not know it yet. Example: a read of 512 bytes
    // at 0x100 is dropped and then asked again; the first answer is thrown away despite equal
    // arguments, and the caller posts a second read.
    const bool same = !awaited->dropped && awaited->address == asked.address && awaited->length == asked.length &&
                      awaited->incrementing == asked.incrementing;
    awaited.reset();
    if (!same)
        return std::nullopt; // asked for by a transfer that was given up: its data is lost, as in flight
    // No answer: the link ended, which fails the call.
    return answer ? std::move(answer) : ModelProcess::Answer{MVSIM_MODEL_ERROR, {}, {}};
}

bool FpgaModelInstance::write(uint32_t address, std::span<const uint8_t> bytes, bool incrementing, uint64_t phase)
{
    if (!started()) {
        error_ = "write during the FPGA's configuration: its model is still starting";
        return report(false);
    }
    if (!process_)
        return report(calls_->write(timeNs_, address, bytes, incrementing, error_));
    wire::Request r = request(wire::Op::Write, address, bytes.size(), incrementing);
    r.phase = phase;
    // The bytes are copied because the caller's span need not live until the model takes them.
    process_->post(r, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return true;
}

Outcome FpgaModelInstance::read(uint32_t address, std::span<uint8_t> bytes, bool incrementing)
{
    if (!started())
        return Outcome::Pending;
    if (!process_)
        return report(calls_->read(timeNs_, address, bytes, incrementing, error_)) ? Outcome::Done : Outcome::Failed;
    Awaited asked{0, address, bytes.size(), incrementing, false};
    bool pending;
    if (auto answer = answerOf(read_, asked, pending)) {
        if (answer->result != MVSIM_MODEL_OK)
            return Outcome::Failed;
        // A short answer leaves the fill visible: with 8 bytes asked and 5 answered, bytes 5 to 7
        // read 0xA5.
        std::fill(bytes.begin(), bytes.end(), ReadFill);
        std::copy_n(answer->data.begin(), std::min(answer->data.size(), bytes.size()), bytes.begin());
        return Outcome::Done;
    }
    if (pending)
        return Outcome::Pending;
    asked.ticket = process_->post(request(wire::Op::Read, address, bytes.size(), incrementing));
    read_ = asked;
    return Outcome::Pending;
}

void FpgaModelInstance::beginPhase(uint32_t address, uint32_t length, bool write, bool incrementing)
{
    if (!started())
        return; // its writes are refused, its reads wait: it learns of the next phase
    if (!process_) {
        calls_->beginPhase(address, length, write, incrementing);
        return;
    }
    wire::Request r = request(wire::Op::Phase, address, length, incrementing);
    r.writing = write;
    process_->post(r);
}

void FpgaModelInstance::dropRead()
{
    // The ticket is kept, so the next read waits for the old answer and discards it before posting
    // its own.
    if (read_)
        read_->dropped = true;
}

Outcome FpgaModelInstance::configure(std::span<const uint8_t> design, std::optional<bool>& done)
{
    if (!started())
        return Outcome::Pending;
    // Must come before the in-process branch: started() has put the built-in memory into calls_,
    // which would otherwise accept the design. Only one configure() fails this way; the next one
    // goes to that memory.
    if (startFailure_) {
        startFailure_.reset(); // told to the sink already: Done stays low
        return Outcome::Failed;
    }
    if (!process_) {
        // An error shows only as text in error_, so text left by an earlier failed call would make
        // this one fail.
        error_.clear();
        done = calls_->configure(timeNs_, design, error_);
        return report(error_.empty()) ? Outcome::Done : Outcome::Failed;
    }
    Awaited asked{0, 0, design.size(), false, false};
    bool pending;
    if (auto answer = answerOf(configure_, asked, pending)) {
        if (answer->result == MVSIM_MODEL_ERROR)
            return Outcome::Failed;
        // NoDoneRule becomes nullopt, which leaves the decision to the caller; of the other
        // results only MVSIM_DONE_HIGH gives true.
        done = answer->result == wire::NoDoneRule ? std::nullopt : std::optional(answer->result == MVSIM_DONE_HIGH);
        return Outcome::Done;
    }
    if (pending)
        return Outcome::Pending;
    asked.ticket = process_->post(request(wire::Op::Configure, 0, design.size()),
                                  std::vector<uint8_t>(design.begin(), design.end()));
    configure_ = asked;
    return Outcome::Pending;
}

Outcome FpgaModelInstance::reset()
{
    if (!started())
        return Outcome::Pending;
    if (!process_)
        return report(calls_->reset(timeNs_, error_)) ? Outcome::Done : Outcome::Failed;
    Awaited asked{0, 0, 0, false, false};
    bool pending;
    if (auto answer = answerOf(reset_, asked, pending))
        return answer->result == MVSIM_MODEL_OK ? Outcome::Done : Outcome::Failed;
    if (pending)
        return Outcome::Pending;
    asked.ticket = process_->post(request(wire::Op::Reset));
    reset_ = asked;
    return Outcome::Pending;
}

std::optional<std::string> FpgaModelInstance::wave(const std::string& path)
{
    waitStarted();
    // Stored even if the present model refuses, because become() hands it to contained models
    // started later.
    wavePath_ = path;
    if (!process_)
        return calls_->wave(timeNs_, path, error_) ? std::nullopt : std::optional(error_);
    return startWave(*process_, request(wire::Op::Wave), path);
}

void FpgaModelInstance::writeCoverageTo(const std::string& path)
{
    waitStarted();
    coveragePath_ = path;
    if (!process_) {
        calls_->writeCoverageTo(path);
        return;
    }
    postCoverage(*process_, request(wire::Op::Coverage), path);
}

uint64_t FpgaModelInstance::mark() const
{
    return process_ ? process_->lastTicket() : 0;
}

bool FpgaModelInstance::settled(uint64_t mark) const
{
    // An in-process model has answered by the time its call returns, so it is settled at any mark.
    return !process_ || process_->answeredThrough(mark);
}

bool FpgaModelInstance::refusedSince(uint64_t mark)
{
    // An ended process counts as a refusal, since it can no longer carry out what was posted.
    return process_ && (process_->takeWriteFailures(mark) || process_->ended());
}

bool FpgaModelInstance::readNow(uint32_t address, std::span<uint8_t> bytes, bool incrementing)
{
    waitStarted();
    if (!process_)
        return read(address, bytes, incrementing) == Outcome::Done;
    // Leaves read_ alone, so a host read still under way keeps its own ticket.
    const auto answer = process_->wait(process_->post(request(wire::Op::Read, address, bytes.size(), incrementing)));
    if (!answer || answer->result != MVSIM_MODEL_OK)
        return false;
    std::copy_n(answer->data.begin(), std::min(answer->data.size(), bytes.size()), bytes.begin());
    return true;
}

bool FpgaModelInstance::writeNow(uint32_t address, std::span<const uint8_t> bytes, bool incrementing)
{
    waitStarted();
    if (!process_)
        return write(address, bytes, incrementing, 0);
    const uint64_t ticket = process_->post(request(wire::Op::Write, address, bytes.size(), incrementing),
                                           std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The result can be ignored: refusedSince() covers both a refusal and an ended process. It
    // looks at writes up to this ticket, so an earlier refused write can also give false.
    process_->wait(ticket);
    return !refusedSince(ticket);
}

} // namespace mvsim::detail
