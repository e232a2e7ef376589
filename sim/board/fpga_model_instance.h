// One board's FPGA model: the built-in memory or a table given in-process
// (called at once, on the caller's thread), or a plug-in library, which runs
// in a model host process of its own (model_process.h) and answers later.
//
// Calls that need an answer return Pending while the contained model works;
// the board asks again with the same call, which then gives the answer.
// Writes and resets of a contained model are posted: the board learns of a
// refusal through settled() / refusedSince().  Every failed call's text goes
// to the sink.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "board.h"
#include "model_calls.h"
#include "model_process.h"

namespace mvsim::detail {

enum class Outcome { Done, Failed, Pending };

class FpgaModelInstance {
public:
    struct Hooks {
        std::function<void(const std::string&)> sink;   // a failed call's text, a line the model printed
        std::function<void()> answered;                 // a contained model answered: ask again
        std::function<void(const std::string&)> ended;  // a contained model crashed, hung or quit
        std::function<void(const std::string&)> quitFailed; // a contained model failed in destroy()
        std::chrono::milliseconds watchdog{30000};
        bool wallClock = false; // the board's time is the wall clock's: a slow design is waited for
    };

    // Throws std::invalid_argument for an interface that lacks a required
    // function and std::runtime_error when the model cannot start.
    FpgaModelInstance(const FpgaModelSource& source, Hooks hooks, uint64_t timeNs);

    // A new FPGA: the model of source, made anew (as create() says); the old
    // model is gone either way.  An in-process one at once, throwing as the
    // constructor; a contained one starts in the background, so the USB side
    // never waits for it: calls answer Pending until it runs (writes are
    // refused), and a start that fails shows as a failed configure().
    void become(const FpgaModelSource& source);

    std::string name() const;
    // The simulated time of the calls that follow.
    void setTime(uint64_t ns) { timeNs_ = ns; }

    // False when an in-process model refused; a contained one always takes it.
    bool write(uint32_t address, std::span<const uint8_t> bytes, bool incrementing, uint64_t phase);
    Outcome read(uint32_t address, std::span<uint8_t> bytes, bool incrementing);
    // The transfer a contained model's read was for is gone (discarded,
    // flushed): its answer, when it comes, is dropped.
    void dropRead();
    // Done level of the model's own rule (nullopt: it has none); an error
    // counts as Done low.  Pending while a contained model works.
    Outcome configure(std::span<const uint8_t> design, std::optional<bool>& done);
    Outcome reset();
    // A data phase of the block protocol begins (posted to a contained model).
    void beginPhase(uint32_t address, uint32_t length, bool write, bool incrementing);
    // Dumps the model's signals to path from now on, and from the start of
    // every model become() makes; the reason when the model cannot.
    std::optional<std::string> wave(const std::string& path);
    // The model's coverage data goes to path when it goes (interface version
    // 3, coverage()), and so does that of every model become() makes.
    void writeCoverageTo(const std::string& path);

    // Contained models: the last call posted so far, whether every call up to
    // mark is answered, and whether a write up to mark was refused.
    uint64_t mark() const;
    bool settled(uint64_t mark) const;
    bool refusedSince(uint64_t mark);

    // For the test side: waits for a contained model.
    bool readNow(uint32_t address, std::span<uint8_t> bytes, bool incrementing);
    bool writeNow(uint32_t address, std::span<const uint8_t> bytes, bool incrementing);

private:
    struct Awaited {
        uint64_t ticket;
        uint32_t address;
        std::size_t length;
        bool incrementing;
        bool dropped = false;
    };

    wire::Request request(wire::Op op, uint32_t address = 0, uint64_t length = 0, bool incrementing = false) const;
    void clear(const FpgaModelSource& source);
    // False while a background start runs; then takes its outcome.
    bool started();
    void waitStarted();
    bool report(bool ok);
    // The answer of the awaited call when it is the one asked for now.
    std::optional<ModelProcess::Answer> answerOf(std::optional<Awaited>& awaited, const Awaited& asked,
                                                 bool& pending);

    Hooks hooks_;
    std::shared_ptr<const void> library_;      // an in-process model's code, outlives calls_
    std::optional<ModelCalls> calls_;          // in-process
    std::unique_ptr<ModelProcess> process_;    // contained
    uint64_t timeNs_;
    std::string error_;
    std::optional<Awaited> read_, configure_, reset_;
    std::string wavePath_;
    std::string coveragePath_;
    std::future<std::unique_ptr<ModelProcess>> starting_; // a contained model being started
    std::jthread starter_;                                // the thread starting it, joined before the future goes
    std::optional<std::string> startFailure_;             // why it did not start, until configure()
};

} // namespace mvsim::detail
