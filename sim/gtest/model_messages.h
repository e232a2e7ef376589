// What the FPGA models of a test's boards said: failed calls' texts, printed
// lines, and why a model ended.  Shared with the models' threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board.h"

namespace mvsim {

class ModelMessages {
public:
    // Makes config's model tell its lines to messages.
    static void attach(const std::shared_ptr<ModelMessages>& messages, BoardConfig& config)
    {
        config.onModelError = [messages](const std::string& line) { messages->add(line); };
        config.onModelFailure = config.onModelError;
    }

    std::vector<std::string> lines() const
    {
        std::scoped_lock lock(mutex_);
        return lines_;
    }

private:
    void add(const std::string& line)
    {
        std::scoped_lock lock(mutex_);
        lines_.push_back(line);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace mvsim
