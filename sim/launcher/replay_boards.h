// The launcher's replayed boards: each --replay's capture read and its
// device chosen before the command runs, so that a bad capture stops the
// launcher at once; the divergences reported as the replay finds them.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "board.h"
#include "launcher_options.h"
#include "replay_board.h"

namespace mvsim {

class ReplayBoards {
public:
    // Throws std::runtime_error or std::invalid_argument naming the cause.
    explicit ReplayBoards(const LauncherOptions& options);

    // Makes firmware board index a replayed one, when it is one.
    void apply(unsigned index, BoardConfig& config) const;
    // True once a replay found a divergence.
    bool diverged() const { return *flag_; }
    bool lenient() const { return lenient_; }
    // When COMMAND has ended: every divergence of a lenient replay, on standard error.
    void report() const;

private:
    struct Replayed {
        std::string path;
        std::shared_ptr<replay::ReplayBoard> board;
        bool highSpeed = false;
        std::optional<uint16_t> vendorId, productId;
    };
    bool lenient_ = false;
    std::map<unsigned, Replayed> boards_;
    // Shared with the replays' divergence reports, which may come from any board's thread.
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace mvsim
