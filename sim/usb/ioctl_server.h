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
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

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

    // The program's memory; false when the program is gone.
    bool read(unsigned long address, std::span<uint8_t> into);
    bool write(unsigned long address, std::span<const uint8_t> from);
    // Ends the waiting ioctl: it returns result, errno set to error.
    void complete(long result, int error);

    // False once the program has closed the descriptor (or died), possibly
    // before the server has seen it.
    bool connected();

private:
    friend class IoctlServer;
    bool command(unsigned long code, unsigned long first, unsigned long second);
    bool receive(void* data, std::size_t length);

    int socket_;
    bool broken_ = false;
    unsigned long request_ = 0;
    unsigned long argument_ = 0;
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

private:
    struct Timer {
        Clock::time_point when;
        std::function<void()> task;
    };
    void serve();
    void accept();
    void runDueTimers();
    int pollTimeout() const;

    Handler& handler_;
    std::string path_;
    int listener_ = -1;
    int wakeup_ = -1; // eventfd: the destructor's stop signal
    std::vector<std::shared_ptr<IoctlClient>> clients_;
    std::vector<Timer> timers_;
    std::thread thread_;
};

} // namespace mvsim
