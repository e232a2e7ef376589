// The launcher's lines about FPGA models: each goes to standard error and,
// with --model-log FILE, is appended to that file as well, as one write each,
// before the transfer that caused it completes, so that a harness reading the
// file after a test finds every line of that test.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace mvsim {

class ModelLines {
public:
    // Throws std::runtime_error when the file cannot be opened for appending.
    explicit ModelLines(const std::optional<std::string>& logPath);
    ~ModelLines();
    ModelLines(const ModelLines&) = delete;
    ModelLines& operator=(const ModelLines&) = delete;

    // "morvane-sim: board N: TEXT".
    void say(unsigned board, const std::string& text);

private:
    std::mutex mutex_;
    int log_ = -1;
};

} // namespace mvsim
