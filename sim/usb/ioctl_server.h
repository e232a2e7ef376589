// Serves the ioctls that umockdev's preload forwards from one device node,
// on a thread of its own.
//
// The preload connects to $UMOCKDEV_DIR/ioctl/<node> when a program opens
// the node and, for each ioctl, sends {IOCTL, request, argument} and then
// obeys {READ_MEM, address, length} (it sends that memory),
// {WRITE_MEM, address, length} (it takes that memory) and
// {DONE, result, errno} (the ioctl returns), every word an unsigned long.
// umockdev's own server speaks this through GLib's asynchronous streams on
// one worker thread for every node; spoken here with blocking calls, a round
// trip costs a handful of system calls and each board has its own thread.
// The program's memory is reached straight where the kernel allows it
// (peer_memory.h), which saves the READ_MEM round trips, and a
// busy board's thread looks for the next ioctl a while before it sleeps
// (brief_spin.h).
#pragma once

#include <sys/uio.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "brief_spin.h"

namespace mvsim {

// One open file descriptor of the node in some program (one connection).
class IoctlClient {
public:
    explicit IoctlClient(int socket);
    ~IoctlClient();
    IoctlClient(const IoctlClient&) = delete;
    IoctlClient& operator=(const IoctlClient&) = delete;

    // The ioctl waiting for its completion (valid until complete()).
    unsigned long request() const { return request_; }
    // Its argument as the program passed it (often an address there).
    unsigned long argument() const { return argument_; }

    // The program's memory; false when the program is gone.  Writes that do
    // not reach it straight go out together with the next read or the
    // completion, in one call: from must stay valid until then.
    bool read(unsigned long address, std::span<uint8_t> into);
    bool write(unsigned long address, std::span<const uint8_t> from);
    // Ends the waiting ioctl: it returns result, errno set to error.
    void complete(long result, int error);

    // False once the program has closed the descriptor (or died), possibly
    // before the server has seen it.
    bool connected();

private:
    friend class IoctlServer;
    using Words = std::array<unsigned long, 3>;
    struct Message {
        Words words;
        std::span<const uint8_t> data; // sent after the words
    };
    void queue(const Words& words, std::span<const uint8_t> data = {});
    bool flush();
    bool receive(void* data, std::size_t length);

    int socket_;
    bool broken_ = false;
    // The process that sent the last message, whose memory is reached
    // straight until the kernel once refuses (writes: unless it runs under
    // Valgrind, looked at once per process).
    pid_t sender_ = 0;
    bool reachable_ = true;
    pid_t writableChecked_ = 0;
    bool writable_ = false;
    unsigned long request_ = 0;
    unsigned long argument_ = 0;
    // Kept between ioctls: no allocation once grown.
    std::vector<Message> queued_;
    std::vector<iovec> pieces_;
};

class IoctlServer {
public:
    using Clock = std::chrono::steady_clock;

    struct Handler {
        virtual ~Handler() = default;
        // An ioctl arrived; complete it now or later (from the server thread).
        virtual void ioctl(const std::shared_ptr<IoctlClient>& client) = 0;
        // The descriptor was closed; the client answers nothing any more.
        virtual void disconnected(IoctlClient& client) = 0;
    };

    // Listens on socketPath (created, with its folders) and serves on a new
    // thread until destroyed; throws std::runtime_error when it cannot listen.
    IoctlServer(const std::string& socketPath, Handler& handler);
    ~IoctlServer();
    IoctlServer(const IoctlServer&) = delete;
    IoctlServer& operator=(const IoctlServer&) = delete;

    // Runs task on the server thread at (or soon after) when.  Only from the
    // server thread, i.e. from a handler call or a task.
    void at(Clock::time_point when, std::function<void()> task);
    // True when no program has the node open.  Only from the server thread.
    bool idle() const { return clients_.empty(); }
    // No new connections (the node is gone); those open are still served.
    // Only from the server thread.
    void stopListening();
    // Runs task on the server thread and returns when it has run; from any
    // thread (on the server thread itself it runs at once).
    void call(std::function<void()> task);
    // Runs task on the server thread soon; from any thread, without waiting.
    // Tasks not run when the server stops are dropped.
    void post(std::function<void()> task);

private:
    // Longer than the gap between a busy program's ioctls.
    static constexpr std::chrono::microseconds SpinWindow{50};
    struct Timer {
        Clock::time_point when;
        std::function<void()> task;
    };
    void serve();
    void runCalls();
    void accept();
    void runDueTimers();
    int pollTimeout() const;

    Handler& handler_;
    std::string path_;
    int listener_ = -1;
    int wakeup_ = -1; // eventfd: a call waits, or the destructor's stop signal
    std::atomic<bool> stopping_{false};
    struct Call {
        std::function<void()> task;
        bool done = false;
    };
    std::mutex callsMutex_;
    std::deque<std::function<void()>> posts_; // under callsMutex_
    std::condition_variable callDone_;
    std::deque<Call*> calls_;
    std::vector<std::shared_ptr<IoctlClient>> clients_;
    std::vector<Timer> timers_;
    BriefSpin spin_{SpinWindow};
    std::thread thread_;
};

} // namespace mvsim
