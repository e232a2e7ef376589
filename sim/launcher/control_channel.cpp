/*
 * Carries one-line text requests from a client process to the running launcher over a Unix stream
 * socket. ControlServer binds the socket, then its own thread accepts clients one at a time,
 * splits each line into words, calls the handler and writes back one answer line. runControlClient
 * is the other end: it joins its words into a request and turns the answer into output and an exit
 * status. Both ends use addressOf, readLine and writeAll.
 */
#include "control_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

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
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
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

// One line from fd, at most 4 KiB; "" when the peer sends none.
std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (line.size() < 4096) {
        // Newline, end of stream, an error and the length cap all end the line, and whatever
        // arrived before is returned.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    return line;
}

void writeAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        // MSG_NOSIGNAL makes a peer that has gone an error return, where SIGPIPE would end the
        // process. send may take only part of the text, so the next round continues at done.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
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

void ControlServer::serve(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        Socket client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (client.get() < 0)
            continue;
        std::string answer;
        try {
            // Only this thread calls the handler, so requests never overlap. An exception from it
            // becomes the "error" answer and the loop goes on.
            const std::string value = handle_(wordsOf(readLine(client.get())));
            answer = value.empty() ? "ok\n" : "ok " + value + "\n";
        } catch (const std::exception& e) {
            answer = std::string("error ") + e.what() + "\n";
        }
        writeAll(client.get(), answer);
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
