// A board's FPGA model in a process of its own (the model host,
// sim/modelhost): the board posts calls and later takes their answers, and
// never waits for one on the USB path.  One thread per board moves the calls
// to the host in order, relays the host's standard error line by line and
// keeps the watchdog: a call unanswered after the watchdog's time, a host
// that dies or one that breaks the link's protocol ends the link, and
// failed() tells the reason once.  What the host prints (its standard output
// and error, one pipe) is relayed line by line, and a call's lines before its
// answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model_region.h"
#include "model_wire.h"

namespace mvsim::detail {

class ModelProcess {
public:
    struct Events {
        std::function<void()> answered;                    // an answer arrived
        std::function<void(const std::string&)> said;      // a failed call's text, a line the model printed
        std::function<void(const std::string&)> failed;    // the link ended: why (once)
        std::function<void(const std::string&)> quitFailed; // the model failed in destroy(): why
    };
    struct Answer {
        int32_t result = 0;
        std::vector<uint8_t> data;
        std::string text;
    };

    // Starts the host, which loads the library at path and creates the model
    // with args; wallClock: timeNs is the wall clock's.  Throws
    // std::runtime_error with the host's reason.  The events are called on
    // the link's thread, with no lock of ours held.
    ModelProcess(const std::string& path, const std::string& args, uint64_t timeNs, bool wallClock,
                 std::chrono::milliseconds watchdog, Events events);
    ~ModelProcess();
    ModelProcess(const ModelProcess&) = delete;
    ModelProcess& operator=(const ModelProcess&) = delete;

    const std::string& name() const { return name_; }

    // Queues a call; returns its ticket (from 1, in order).  Throws
    // std::length_error for a write or read longer than a data phase.
    uint64_t post(const wire::Request& request, std::vector<uint8_t> payload = {});
    // True once every call up to ticket is answered (or the link ended).
    bool answeredThrough(uint64_t ticket) const;
    // The answer of any call but a write, once there; taken only once.
    std::optional<Answer> take(uint64_t ticket);
    // Blocks until the answer is there; nullopt when the link ended.
    std::optional<Answer> wait(uint64_t ticket);
    // True when a write call up to ticket failed; forgets those failures.
    bool takeWriteFailures(uint64_t through);
    bool ended() const;
    uint64_t lastTicket() const;

private:
    struct Call {
        uint64_t ticket;
        wire::Request request;
        std::vector<uint8_t> payload;
    };

    struct HostExit {
        int status = 0;
        bool reaped = false;
        bool killed = false; // still running after the grace period
    };

    void start(const std::string& path, const std::string& args, uint64_t timeNs, bool wallClock);
    int spawnHost(const std::string& host);
    std::optional<Answer> takeLocked(uint64_t ticket); // mutex_ held
    void stopHost();
    void run();
    std::optional<std::string> exchange(const Call& call);
    std::optional<std::string> receive(void* data, std::size_t length, std::chrono::steady_clock::time_point deadline,
                                       std::size_t& received);
    std::string protocolBreak(const std::string& what);
    bool pump(std::chrono::steady_clock::time_point deadline, bool waitForAnswer, std::string& why);
    void relay(bool atEnd);
    void say(std::string line);
    HostExit awaitExit();
    void reportQuit(const HostExit& exit);
    std::string errorLine() const;
    std::optional<std::string> finishPlace() const;
    std::string exitReason();
    void end(const std::string& why);

    const std::chrono::milliseconds watchdog_;
    Events events_;
    wire::Region region_; // the data of writes and reads
    int link_ = -1;      // our end of the socket pair
    int output_ = -1;    // read end of the host's standard error
    int wakeup_ = -1;    // eventfd: a call was queued or we are closing
    int pid_ = -1;
    std::string name_;
    std::string partialLine_;
    std::vector<std::string> lastLines_;
    std::optional<wire::Request> inCall_; // the call the host has not answered yet (link thread only)

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Call> queue_;
    std::map<uint64_t, Answer> answers_;
    std::set<uint64_t> writeFailures_;
    uint64_t posted_ = 0;
    uint64_t answered_ = 0;
    bool ended_ = false;
    bool closing_ = false;
    std::thread thread_; // last: starts after everything above
};

} // namespace mvsim::detail
