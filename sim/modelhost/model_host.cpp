// morvane-sim-model-host: runs one board's FPGA model in a process of its
// own, so that a model that blocks, crashes or aborts harms nothing but its
// board.  The board starts it with the socket of their link as descriptor 3
// and their shared data region as descriptor 4, and serves it requests in
// order (model_wire.h); the host answers each one.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_calls.h"
#include "model_library.h"
#include "model_region.h"
#include "model_wire.h"

namespace {

constexpr int LinkFd = 3;

// inRegion: the bytes of a read's answer, at the region's start.
bool answer(int32_t result, const std::string& text = {}, uint64_t inRegion = 0)
{
    const mvsim::wire::Answer head{result, static_cast<uint32_t>(text.size()), inRegion};
    return mvsim::wire::sendAll(LinkFd, &head, sizeof head) && mvsim::wire::sendAll(LinkFd, text.data(), text.size());
}

bool refuse(const std::string& text)
{
    return answer(MVSIM_MODEL_ERROR, text);
}

class Host {
public:
    explicit Host(const mvsim::wire::Region& region) : region_(region) {}

    // False when the link is gone or the board said Quit.
    bool serve()
    {
        mvsim::wire::Request request{};
        if (!mvsim::wire::receiveAll(LinkFd, &request, sizeof request))
            return false;
        if (request.op != mvsim::wire::Op::Create && request.op != mvsim::wire::Op::Quit && !model_)
            return false; // the board starts with Create: anything else is no board of ours
        if (request.op == mvsim::wire::Op::Read || request.op == mvsim::wire::Op::Write)
            return request.length <= mvsim::wire::RegionSize && access(request);
        if (request.op == mvsim::wire::Op::Phase) { // length: the phase's, no payload
            model().beginPhase(request.address, static_cast<uint32_t>(request.length), request.writing != 0,
                               request.incrementing != 0);
            return answer(MVSIM_MODEL_OK);
        }
        payload_.resize(request.length);
        if (!mvsim::wire::receiveAll(LinkFd, payload_.data(), payload_.size()))
            return false;
        switch (request.op) {
        case mvsim::wire::Op::Create:
            return create(request);
        case mvsim::wire::Op::Configure:
            return configure(request);
        case mvsim::wire::Op::Reset:
            return simple(model().reset(request.timeNs, error_));
        case mvsim::wire::Op::Wave:
            return simple(model().wave(request.timeNs, std::string(payload_.begin(), payload_.end()), error_));
        case mvsim::wire::Op::Coverage:
            model().writeCoverageTo(std::string(payload_.begin(), payload_.end()));
            return answer(MVSIM_MODEL_OK);
        case mvsim::wire::Op::Quit:
            return false;
        case mvsim::wire::Op::Read:
        case mvsim::wire::Op::Write:
        case mvsim::wire::Op::Phase:
            break;
        }
        return refuse("unknown request");
    }

private:
    mvsim::detail::ModelCalls& model() { return *model_; }

    bool create(const mvsim::wire::Request& request)
    {
        const std::string text(payload_.begin(), payload_.end());
        const auto nul = text.find('\0');
        try {
            library_ = mvsim::loadModelLibrary(text.substr(0, nul), "");
            model_.emplace(*library_.interface, nul == std::string::npos ? "" : text.substr(nul + 1), request.timeNs,
                           request.wallClock != 0);
        } catch (const std::exception& e) {
            return refuse(e.what());
        }
        return answer(MVSIM_MODEL_OK, model_->name());
    }

    bool simple(bool ok) { return ok ? answer(MVSIM_MODEL_OK) : refuse(error_); }

    // A write or read, its bytes in the region.
    bool access(const mvsim::wire::Request& request)
    {
        const auto bytes = region_.first(request.length);
        const bool incrementing = request.incrementing != 0;
        if (request.op == mvsim::wire::Op::Read)
            return model().read(request.timeNs, request.address, bytes, incrementing, error_)
                       ? answer(MVSIM_MODEL_OK, {}, bytes.size())
                       : refuse(error_);
        // A refused write ends its data phase: the rest of it is dropped.
        if (refusedPhase_ == request.phase)
            return answer(MVSIM_MODEL_OK);
        if (model().write(request.timeNs, request.address, bytes, incrementing, error_))
            return answer(MVSIM_MODEL_OK);
        refusedPhase_ = request.phase;
        return refuse(error_);
    }

    bool configure(const mvsim::wire::Request& request)
    {
        error_.clear();
        const auto done = model().configure(request.timeNs, payload_, error_);
        if (!error_.empty())
            return refuse(error_);
        // No rule of its own: the board applies its rule.
        return answer(done ? (*done ? MVSIM_DONE_HIGH : MVSIM_DONE_LOW) : mvsim::wire::NoDoneRule);
    }

    const mvsim::wire::Region& region_;
    mvsim::FpgaModelSource library_;
    std::optional<mvsim::detail::ModelCalls> model_; // declared after library_: destroyed before it
    std::vector<uint8_t> payload_;
    std::string error_;
    std::optional<uint64_t> refusedPhase_;
};

} // namespace

int main()
{
    // Model output (standard output and error share one pipe) goes out as it
    // is printed: in order, before the answer of the call that printed it,
    // and with nothing left in a buffer when the model crashes.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::optional<mvsim::wire::Region> region;
    try {
        region.emplace(mvsim::wire::RegionFd);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-sim-model-host: %s\n", e.what());
        return 1;
    }
    Host host(*region);
    while (host.serve()) {
    }
    return 0;
}
