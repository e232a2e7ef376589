#include "control_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace mvsim {
namespace {

// A socket descriptor closed on every way out.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

// A request line is at most this long; the rest of a longer one is not read.
constexpr std::size_t LineLimit = 4096;
// Clients waiting for their request at once; one more is turned away.
constexpr std::size_t ClientLimit = 64;

// A connected client whose request line is not complete yet.
struct PendingClient {
    Socket socket;
    Clock::time_point deadline;
    std::string line;
    bool complete = false;
};

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too: with the 108 bytes sun_path has on Linux, the longest path
    // is 107 characters.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("control socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// One line from fd, at most LineLimit bytes; "" when the peer sends none.
std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (line.size() < LineLimit) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    return line;
}

void writeAll(int fd, const std::string& text, int flags = 0)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::vector<std::string> wordsOf(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Takes what the client sent so far; its line is complete at a newline, at
// the end of its data or at LineLimit.
void receive(PendingClient& client)
{
    char bytes[512];
    const ssize_t n = ::recv(client.socket.get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        client.complete = true;
        return;
    }
    const std::string_view got(bytes, static_cast<std::size_t>(n));
    const std::size_t end = got.find('\n');
    client.line.append(got.substr(0, end));
    if (end != std::string_view::npos || client.line.size() >= LineLimit) {
        client.line.resize(std::min(client.line.size(), LineLimit));
        client.complete = true;
    }
}

// The answer is one short line, which fits the socket's buffer: sent without
// waiting, so a client that never reads holds nobody up.
void reply(const PendingClient& client, const std::string& line)
{
    writeAll(client.socket.get(), line, MSG_DONTWAIT);
}

std::string requestTimeText()
{
    return std::to_string(ControlServer::RequestTime.count()) + " s";
}

} // namespace

ControlServer::ControlServer(std::string path, Handler handle) : path_(std::move(path)), handle_(std::move(handle))
{
    const sockaddr_un address = addressOf(path_);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        // errno is saved before close can change it. The destructor does not run when the
        // constructor throws, so the descriptor is closed here.
        const std::string reason = std::strerror(errno);
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("cannot listen on " + path_ + ": " + reason);
    }
    // Started last, because serve uses the listener and the handler at once.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

ControlServer::~ControlServer()
{
    // serve polls listener_, so the thread must have ended before the descriptor is closed. The
    // join waits for a request in progress, or else for about one 100 ms poll at most.
    thread_.request_stop();
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
}

std::string ControlServer::answer(const std::string& request) const
{
    try {
        const std::string value = handle_(wordsOf(request));
        return value.empty() ? "ok\n" : "ok " + value + "\n";
    } catch (const std::exception& e) {
        return std::string("error ") + e.what() + "\n";
    }
}

// One thread waits on the listener and every pending client at once; a
// request is handled as soon as its line is complete, one at a time, in the
// order they complete.
void ControlServer::serve(std::stop_token stop)
{
    std::vector<PendingClient> clients;
    std::vector<pollfd> waits;
    while (!stop.stop_requested()) {
        waits.assign(1, pollfd{listener_, POLLIN, 0});
        for (const PendingClient& client : clients)
            waits.push_back({client.socket.get(), POLLIN, 0});
        if (::poll(waits.data(), waits.size(), 100) < 0)
            continue;
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (waits[i + 1].revents)
                receive(clients[i]);
        const auto now = Clock::now();
        for (PendingClient& client : clients) {
            if (client.complete)
                reply(client, answer(client.line));
            else if (now >= client.deadline)
                reply(client, "error no request line within " + requestTimeText() + "\n");
        }
        std::erase_if(clients, [now](const PendingClient& client) { return client.complete || now >= client.deadline; });
        if (!(waits[0].revents & POLLIN))
            continue;
        Socket socket(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (socket.get() < 0)
            continue;
        if (clients.size() >= ClientLimit) {
            writeAll(socket.get(), "error too many clients waiting for their request; try again\n", MSG_DONTWAIT);
            continue;
        }
        clients.push_back({std::move(socket), now + RequestTime, {}, false});
    }
}

int runControlClient(const std::vector<std::string>& words)
{
    const char* path = std::getenv(ControlVariable);
    if (!path || !*path) {
        std::cerr << "morvane-sim ctl: $" << ControlVariable
                  << " is not set: run it from a COMMAND of morvane-sim (or its children)\n";
        return 2;
    }
    if (words.empty()) {
        std::cerr << "morvane-sim ctl: say what to do: unplug B, plug B or add\n";
        return 2;
    }
    try {
        const sockaddr_un address = addressOf(path);
        Socket server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (server.get() < 0 || ::connect(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("cannot reach the launcher at ") + path + ": " + std::strerror(errno));
        std::string request;
        for (const std::string& word : words)
            request += (request.empty() ? "" : " ") + word;
        writeAll(server.get(), request + "\n");
        const std::string answer = readLine(server.get());
        if (answer.starts_with("ok")) {
            // "ok 3" prints 3; a bare "ok" is two characters long and prints nothing.
            if (answer.size() > 3)
                std::cout << answer.substr(3) << "\n";
            return 0;
        }
        std::cerr << "morvane-sim ctl: " << (answer.starts_with("error ") ? answer.substr(6) : "no answer") << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "morvane-sim ctl: " << e.what() << "\n";
        return 2;
    }
}

} // namespace mvsim
