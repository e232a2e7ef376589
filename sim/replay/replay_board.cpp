#include "replay_board.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "board.h"

namespace mvsim::replay {
namespace {

// Control transfers of both directions share endpoint 0.
uint8_t streamOf(const RecordedUrb& urb) { return urb.setup ? 0 : urb.endpoint; }

RecordedUrb controlRequest(const Setup& setup, std::span<const uint8_t> data)
{
    RecordedUrb urb;
    urb.kind = UrbKind::Control;
    urb.endpoint = setup.requestType & 0x80;
    urb.setup = std::array<uint8_t, 8>{setup.requestType, setup.request,
                                       static_cast<uint8_t>(setup.value), static_cast<uint8_t>(setup.value >> 8),
                                       static_cast<uint8_t>(setup.index), static_cast<uint8_t>(setup.index >> 8),
                                       static_cast<uint8_t>(setup.length), static_cast<uint8_t>(setup.length >> 8)};
    urb.length = setup.length;
    if (!urb.isIn()) {
        const auto stage = data.first(std::min<std::size_t>(data.size(), setup.length));
        urb.out.assign(stage.begin(), stage.end());
        urb.outLength = static_cast<uint32_t>(stage.size());
    }
    return urb;
}

RecordedUrb bulkRequest(uint8_t endpoint, std::size_t length, std::span<const uint8_t> out)
{
    RecordedUrb urb;
    urb.kind = UrbKind::Bulk;
    urb.endpoint = endpoint;
    urb.length = static_cast<uint32_t>(length);
    urb.out.assign(out.begin(), out.end());
    urb.outLength = static_cast<uint32_t>(out.size());
    return urb;
}

UsbStatus statusOf(int32_t status)
{
    switch (-status) {
    case 0:
        return UsbStatus::Ok;
    case EPIPE:
        return UsbStatus::Stall;
    case EOVERFLOW:
        return UsbStatus::Overflow;
    default:
        return UsbStatus::Protocol; // EPROTO, EILSEQ, ETIME and what else a bus reports
    }
}

std::string byteText(std::size_t offset, uint8_t value)
{
    char text[48];
    std::snprintf(text, sizeof text, ", byte %zu = 0x%02x", offset, value);
    return text;
}

} // namespace

std::vector<ByteRange> parseByteRanges(const std::string& text)
{
    std::vector<ByteRange> ranges;
    std::size_t start = 0;
    auto number = [&text](const std::string& part) {
        std::size_t used = 0;
        unsigned long long value = 0;
        try {
            value = std::stoull(part, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != part.size())
            throw std::invalid_argument("--replay-ignore: bad byte range in '" + text +
                                        "' (FIRST-LAST, FIRST- or N, comma-separated, e.g. 8-8191)");
        return static_cast<std::size_t>(value);
    };
    while (start <= text.size()) {
        const auto comma = std::min(text.find(',', start), text.size());
        const std::string part = text.substr(start, comma - start);
        const auto dash = part.find('-');
        ByteRange range;
        range.first = number(part.substr(0, dash));
        range.last = dash == std::string::npos         ? range.first
                     : dash + 1 == part.size()         ? SIZE_MAX
                                                       : number(part.substr(dash + 1));
        if (range.last < range.first)
            throw std::invalid_argument("--replay-ignore: range '" + part + "' ends before it begins");
        ranges.push_back(range);
        start = comma + 1;
    }
    return ranges;
}

std::string Divergence::text() const
{
    const std::string where = frame ? "frame " + std::to_string(frame) : "past the capture's end";
    return where + ": recorded " + recorded + "; came " + came;
}

ReplayBoard::ReplayBoard(Script script, ReplayOptions options)
    : script_(std::move(script)), options_(std::move(options)), matched_(script_.requests.size()),
      matchedAt_(script_.requests.size()), gaps_(script_.requests.size())
{
    const auto& requests = script_.requests;
    for (std::size_t i = 0; i < requests.size(); ++i)
        queues_[streamOf(requests[i])].push_back(i);
    // A latency runs from the URB's submission or the answer recorded before
    // it, whichever came later: the device answered one thing after another.
    std::vector<std::size_t> byCompletion(requests.size());
    std::iota(byCompletion.begin(), byCompletion.end(), 0);
    std::erase_if(byCompletion, [&](std::size_t i) { return !requests[i].completed(); });
    std::sort(byCompletion.begin(), byCompletion.end(),
              [&](std::size_t a, std::size_t b) { return requests[a].completeFrame < requests[b].completeFrame; });
    double previous = 0;
    for (std::size_t i : byCompletion) {
        const double from = std::max(requests[i].submitTime, previous);
        gaps_[i] = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(std::max(0.0, requests[i].completeTime - from)));
        previous = requests[i].completeTime;
    }
}

ReplayBoard::~ReplayBoard() = default;

UsbStatus ReplayBoard::control(const Setup& setup, std::span<uint8_t> data, std::size_t& actual)
{
    const RecordedUrb came = controlRequest(setup, data);
    return serve(came, came.isIn() ? data.first(std::min<std::size_t>(data.size(), setup.length)) : std::span<uint8_t>(),
                 actual);
}

UsbStatus ReplayBoard::bulkOut(uint8_t endpoint, std::span<const uint8_t> data, std::size_t& actual)
{
    return serve(bulkRequest(endpoint, data.size(), data), {}, actual);
}

UsbStatus ReplayBoard::bulkIn(uint8_t endpoint, std::span<uint8_t> data, std::size_t& actual)
{
    return serve(bulkRequest(endpoint, data.size(), {}), data, actual);
}

UsbStatus ReplayBoard::clearHalt(uint8_t endpoint)
{
    // The kernel sends CLEAR_FEATURE(ENDPOINT_HALT) for it, as the capture shows.
    std::size_t actual = 0;
    return control({0x02, 0x01, 0, endpoint, 0}, {}, actual);
}

UsbStatus ReplayBoard::serve(const RecordedUrb& came, std::span<uint8_t> in, std::size_t& actual)
{
    std::scoped_lock lock(mutex_);
    actual = 0;
    const uint8_t stream = streamOf(came);
    if (!divergences_.empty() && !options_.lenient)
        return UsbStatus::Timeout; // the replay is off: the board answers nothing any more
    std::size_t index = 0;
    if (auto flying = inFlight_.find(stream); flying != inFlight_.end()) {
        index = flying->second; // asked again about the same transfer
    } else if (auto matched = match(stream, came)) {
        index = *matched;
        inFlight_[stream] = index;
    } else {
        return UsbStatus::Timeout;
    }
    if (!due(index))
        return UsbStatus::Pending;
    inFlight_.erase(stream);
    return complete(index, in, actual);
}

std::optional<std::size_t> ReplayBoard::match(uint8_t stream, const RecordedUrb& came)
{
    const auto& queue = queues_[stream];
    std::size_t& next = next_[stream];
    if (next >= queue.size()) {
        char text[64];
        std::snprintf(text, sizeof text, "nothing more on endpoint 0x%02x", stream);
        diverge(0, text, describeRequest(came));
        return std::nullopt;
    }
    const std::size_t index = queue[next];
    const RecordedUrb& recorded = script_.requests[index];
    std::string recordedText = describeRequest(recorded), cameText = describeRequest(came);
    const auto differs = firstDifference(recorded, came);
    const bool same = recordedText == cameText && recorded.outLength == came.outLength && !differs;
    if (!same) {
        // Name the first byte that differs when the requests agree otherwise.
        if (recordedText == cameText && differs) {
            recordedText += byteText(*differs, recorded.out[*differs]);
            cameText += byteText(*differs, came.out[*differs]);
        }
        diverge(recorded.submitFrame, recordedText, cameText);
        if (!options_.lenient)
            return std::nullopt;
    }
    ++next;
    matched_[index] = true;
    matchedAt_[index] = Clock::now();
    while (firstUnmatched_ < matched_.size() && matched_[firstUnmatched_])
        ++firstUnmatched_;
    return index;
}

// Only the bytes the capture holds can be compared: a capture keeps the first
// bytes of a long transfer.
std::optional<std::size_t> ReplayBoard::firstDifference(const RecordedUrb& recorded, const RecordedUrb& came) const
{
    const std::size_t common = std::min(recorded.out.size(), came.out.size());
    for (std::size_t at = 0; at < common; ++at)
        if (recorded.out[at] != came.out[at] &&
            std::none_of(options_.ignore.begin(), options_.ignore.end(),
                         [at](const ByteRange& r) { return at >= r.first && at <= r.last; }))
            return at;
    return std::nullopt;
}

// The first request the answer to INDEX waits for: one recorded before that
// answer that the host has not sent yet.  Left out are those the bus cannot
// present before this answer, else the replay would wait for ever: a bulk
// IN carries nothing to the device and is asked about only once the
// transfers submitted before it are done, so it holds back only requests
// submitted after it; and the board takes one control and one bulk OUT
// transfer at a time, so a later one of the same kind comes after this one.
std::optional<std::size_t> ReplayBoard::awaited(std::size_t index) const
{
    const auto& requests = script_.requests;
    const RecordedUrb& recorded = requests[index];
    const bool control = recorded.setup.has_value();
    for (std::size_t j = firstUnmatched_; j < requests.size() && requests[j].submitFrame < recorded.completeFrame;
         ++j) {
        const RecordedUrb& other = requests[j];
        if (matched_[j])
            continue;
        if (!other.setup && other.isIn()) {
            if (other.submitFrame < recorded.submitFrame)
                return j;
            continue;
        }
        const bool sameKind = other.setup.has_value() == control && (control || !recorded.isIn());
        if (sameKind && other.submitFrame > recorded.submitFrame)
            continue;
        return j;
    }
    return std::nullopt;
}

// A recorded answer is given once the host has sent everything the device
// had been sent before it (else it would answer what it has not been asked),
// and, with recorded timing, once its latency has passed.
bool ReplayBoard::due(std::size_t index)
{
    const RecordedUrb& recorded = script_.requests[index];
    if (!recorded.completed())
        return false; // the capture ends while it is pending: it never completes
    if (!options_.lenient && awaited(index))
        return false;
    if (!options_.recordedTiming)
        return true;
    const auto at = std::max(matchedAt_[index], lastAnswer_) + gaps_[index];
    if (Clock::now() >= at)
        return true;
    timer_.wakeAt(at);
    return false;
}

UsbStatus ReplayBoard::complete(std::size_t index, std::span<uint8_t> in, std::size_t& actual)
{
    const RecordedUrb& recorded = script_.requests[index];
    ++answered_;
    lastAnswer_ = Clock::now();
    if (isDisconnect(recorded.status))
        return UsbStatus::NoDevice;
    if (isGivenUp(recorded.status))
        return UsbStatus::Timeout; // nothing came until the host gave up
    if (recorded.isIn()) {
        // A capture may hold fewer bytes than moved: the rest are zeros.
        actual = std::min<std::size_t>(recorded.actual, in.size());
        const std::size_t known = std::min(actual, recorded.in.size());
        std::copy_n(recorded.in.begin(), known, in.begin());
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(known), in.begin() + static_cast<std::ptrdiff_t>(actual), 0);
    } else {
        actual = recorded.actual;
    }
    return statusOf(recorded.status);
}

void ReplayBoard::discarded(uint8_t endpoint)
{
    std::scoped_lock lock(mutex_);
    auto flying = inFlight_.find(endpoint & 0x7f ? endpoint : 0);
    if (flying == inFlight_.end())
        return;
    const std::size_t index = flying->second;
    const RecordedUrb& recorded = script_.requests[index];
    inFlight_.erase(flying);
    if (!recorded.completed() || (!divergences_.empty() && !options_.lenient))
        return;
    std::string came = "the host's give-up before that answer was due";
    // Waiting for a request the host never sent: name it.
    if (const auto waited = awaited(index))
        came += ", which waited for frame " + std::to_string(script_.requests[*waited].submitFrame) + "'s " +
                describeRequest(script_.requests[*waited]) + " to come";
    diverge(recorded.submitFrame, describeRequest(recorded) + ", answered " + describeCompletion(recorded), came);
}

void ReplayBoard::diverge(uint64_t frame, std::string recorded, std::string came)
{
    divergences_.push_back({frame, std::move(recorded), std::move(came)});
    if (told_ && (options_.lenient || divergences_.size() == 1))
        told_(divergences_.back());
}

std::optional<std::vector<uint8_t>> ReplayBoard::descriptors() const { return script_.descriptors; }

void ReplayBoard::setWake(std::function<void()> wake) { timer_.setWake(std::move(wake)); }

void ReplayBoard::onDivergence(std::function<void(const Divergence&)> told)
{
    std::scoped_lock lock(mutex_);
    told_ = std::move(told);
}

std::vector<Divergence> ReplayBoard::divergences() const
{
    std::scoped_lock lock(mutex_);
    return divergences_;
}

std::size_t ReplayBoard::answered() const
{
    std::scoped_lock lock(mutex_);
    return answered_;
}

std::size_t ReplayBoard::recorded() const { return script_.requests.size(); }

} // namespace mvsim::replay
