#include "replay_boards.h"

#include <cstdio>
#include <stdexcept>

#include "recording.h"
#include "script.h"

namespace mvsim {
namespace {

// The one device of the capture the replay stands for.
std::vector<replay::RecordedUrb> chosenDevice(replay::Recording& recording, const std::string& path,
                                              const std::optional<std::string>& wanted)
{
    if (wanted) {
        const auto address = replay::parseDeviceAddress(*wanted);
        auto it = recording.devices.find(address);
        if (it == recording.devices.end())
            throw std::invalid_argument(path + " holds no device " + *wanted +
                                        " (mvtool replay-check " + path + " lists its devices)");
        return std::move(it->second);
    }
    if (recording.devices.empty())
        throw std::invalid_argument(path + " holds no USB transfers");
    if (recording.devices.size() > 1) {
        std::string list;
        for (const auto& [address, _] : recording.devices)
            list += (list.empty() ? "" : ", ") + replay::to_string(address);
        throw std::invalid_argument(path + " holds several devices (" + list +
                                    "): choose one with --replay-device BUS:ADDR");
    }
    return std::move(recording.devices.begin()->second);
}

uint16_t le16(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

} // namespace

ReplayBoards::ReplayBoards(const LauncherOptions& options) : lenient_(options.replayLenient)
{
    replay::ReplayOptions replayOptions;
    replayOptions.ignore = options.replayIgnore.empty() ? std::vector<replay::ByteRange>()
                                                        : replay::parseByteRanges(options.replayIgnore);
    replayOptions.lenient = options.replayLenient;
    replayOptions.recordedTiming = options.replayRecordedTiming;
    for (const ReplayChoice& choice : options.replays) {
        replay::Recording recording = replay::readRecording(choice.path);
        replay::Script script = replay::scriptOf(chosenDevice(recording, choice.path, options.replayDevice));
        Replayed replayed;
        replayed.path = choice.path;
        if (script.descriptors) {
            const auto& d = *script.descriptors;
            replayed.highSpeed = le16(d, 2) < 0x0300;
            replayed.vendorId = le16(d, 8);
            replayed.productId = le16(d, 10);
        }
        const unsigned index = choice.board.value_or(0);
        replayed.board = std::make_shared<replay::ReplayBoard>(std::move(script), replayOptions);
        // The first one at once (the board answers nothing after it); a
        // lenient replay's all at the end.
        replayed.board->onDivergence([flag = flag_, path = choice.path, index, lenient = lenient_](
                                         const replay::Divergence& d) {
            if (!lenient)
                std::fprintf(stderr, "morvane-sim: board %u: replay of %s diverged at %s\n", index, path.c_str(),
                             d.text().c_str());
            *flag = true;
        });
        boards_.emplace(index, std::move(replayed));
    }
}

void ReplayBoards::apply(unsigned index, BoardConfig& config) const
{
    auto it = boards_.find(index);
    if (it == boards_.end())
        return;
    const Replayed& replayed = it->second;
    config.responder = replayed.board;
    if (replayed.vendorId) {
        config.vendorId = *replayed.vendorId;
        config.productId = *replayed.productId;
        config.highSpeed = replayed.highSpeed;
    }
}

void ReplayBoards::report() const
{
    for (const auto& [index, replayed] : boards_) {
        const auto divergences = replayed.board->divergences();
        if (!lenient_ || divergences.empty())
            continue;
        std::fprintf(stderr, "morvane-sim: board %u: replay of %s: %zu divergences, %zu of %zu recorded requests answered\n",
                     index, replayed.path.c_str(), divergences.size(), replayed.board->answered(),
                     replayed.board->recorded());
        for (const replay::Divergence& d : divergences)
            std::fprintf(stderr, "morvane-sim:   %s\n", d.text().c_str());
    }
}

} // namespace mvsim
