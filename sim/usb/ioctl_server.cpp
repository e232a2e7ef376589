/*
 * One thread runs the whole exchange: serve() waits for the stop signal, a new connection, a
 * client's message or the earliest timer, and hands each forwarded ioctl to the handler together
 * with its client. The handler moves data with read() and write() and ends the ioctl with
 * complete(), at once or later from a task given to at(). Clients and timers have no lock: they
 * belong to the server thread until the destructor has joined it. A failed transfer marks its
 * client broken, and serve() drops that client when its socket next polls ready.
 */
#include "ioctl_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace mvsim {
namespace {

// The preload's message codes.
enum : unsigned long {
    // Request codes come in as the first word of a message, Reply codes go out there.
    RequestIoctl = 1,
    RequestRead = 7,
    RequestWrite = 8,
    ReplyDone = 3,
    ReplyReadMemory = 5,
    ReplyWriteMemory = 6,
};
// A result that tells the preload to do the call on the node itself.
constexpr long Unhandled = -100;

bool sendAll(int socket, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE would by default
        // end the whole process.
        const ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // A stream socket may take only part: of 24 bytes, 10 sent leave 14 for the next round.
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

IoctlClient::IoctlClient(int socket) : socket_(socket) {}

IoctlClient::~IoctlClient()
{
    if (socket_ >= 0)
        ::close(socket_);
}

bool IoctlClient::command(unsigned long code, unsigned long first, unsigned long second)
{
    const std::array<unsigned long, 3> words{code, first, second};
    // Once broken, nothing more is sent: the stream may have stopped in the middle of a message,
    // so later words would be misread.
    broken_ = broken_ || !sendAll(socket_, words.data(), sizeof words);
    return !broken_;
}

bool IoctlClient::receive(void* data, std::size_t length)
{
    auto* bytes = static_cast<uint8_t*>(data);
    while (!broken_ && length > 0) {
        // Even with MSG_WAITALL a signal can cut the count short, hence the loop.
        const ssize_t got = ::recv(socket_, bytes, length, MSG_WAITALL);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means that the peer closed the connection and counts as broken, like an error.
        broken_ = got <= 0;
        if (got > 0) {
            bytes += got;
            length -= static_cast<std::size_t>(got);
        }
    }
    return !broken_;
}

bool IoctlClient::read(unsigned long address, std::span<uint8_t> into)
{
    // An empty span costs no message; the result still tells whether the client is usable.
    if (into.empty())
        return !broken_;
    return command(ReplyReadMemory, address, into.size()) && receive(into.data(), into.size());
}

bool IoctlClient::write(unsigned long address, std::span<const uint8_t> from)
{
    if (from.empty())
        return !broken_;
    if (!command(ReplyWriteMemory, address, from.size()))
        return false;
    // The bytes follow their header directly, with no answer in between.
    broken_ = !sendAll(socket_, from.data(), from.size());
    return !broken_;
}

void IoctlClient::complete(long result, int error)
{
    request_ = 0;
    argument_ = 0;
    // A negative result keeps its bits in the unsigned word: -100 travels as 2^64 - 100 where long
    // has 64 bits.
    command(ReplyDone, static_cast<unsigned long>(result), static_cast<unsigned long>(error));
}

bool IoctlClient::connected()
{
    if (broken_)
        return false;
    // Only a hang-up or an error makes this poll return nonzero, not unread data; the timeout of 0
    // keeps it from blocking.
    pollfd entry{socket_, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) == 0;
}

IoctlServer::IoctlServer(const std::string& socketPath, Handler& handler) : handler_(handler), path_(socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps a byte for the terminating NUL: with a sun_path of 108 bytes the longest path
    // has 107.
    if (path_.size() >= sizeof address.sun_path)
        throw std::runtime_error("ioctl socket path too long: " + path_);
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    std::error_code ignored;
    // A failure here is left to bind(), which then reports the missing folder.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);

    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeup_ = ::eventfd(0, EFD_CLOEXEC);
    if (listener_ < 0 || wakeup_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        // Taken before the close() calls, which may overwrite errno.
        const std::string cause = std::strerror(errno);
        if (listener_ >= 0)
            ::close(listener_);
        if (wakeup_ >= 0)
            ::close(wakeup_);
        throw std::runtime_error("cannot listen on " + path_ + ": " + cause);
    }
    // Started last, because serve() uses both descriptors at once and a throw above must not leave
    // a running thread behind.
    thread_ = std::thread([this] { serve(); });
}

IoctlServer::~IoctlServer()
{
    const uint64_t one = 1;
    if (::write(wakeup_, &one, sizeof one) != sizeof one)
        std::terminate(); // an eventfd write of 1 cannot fail; the thread would never end
    // Only after the join may clients and timers be destroyed from this thread.
    thread_.join();
    clients_.clear();
    timers_.clear();
    ::close(listener_);
    ::close(wakeup_);
    ::unlink(path_.c_str());
}

void IoctlServer::at(Clock::time_point when, std::function<void()> task)
{
    // No wake-up is needed: the caller is on the server thread, which works out its timeout again
    // before the next wait.
    timers_.push_back(Timer{when, std::move(task)});
}

int IoctlServer::pollTimeout() const
{
    if (timers_.empty())
        return -1;
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const Timer& a, const Timer& b) { return a.when < b.when; })->when;
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(next - Clock::now()).count();
    // An overdue timer gives 0, so that the wait ends at once; a negative number would mean no
    // timer at all.
    return static_cast<int>(std::max<long long>(wait, 0));
}

void IoctlServer::runDueTimers()
{
    const auto now = Clock::now();
    std::vector<Timer> due;
    // Due timers leave the list before any of them runs, since a task may call at() and so
    // reallocate timers_. One added this way waits for the next pass, even if it is already due.
    auto split = std::partition(timers_.begin(), timers_.end(), [now](const Timer& t) { return t.when > now; });
    std::move(split, timers_.end(), std::back_inserter(due));
    timers_.erase(split, timers_.end());
    // In the order they fell due; a task may schedule new ones.
    std::stable_sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.when < b.when; });
    for (Timer& timer : due)
        timer.task();
}

void IoctlServer::accept()
{
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket >= 0)
        clients_.push_back(std::make_shared<IoctlClient>(socket));
}

void IoctlServer::serve()
{
    std::vector<pollfd> entries;
    for (;;) {
        // Rebuilt on each pass: entry 0 is the stop signal, entry 1 the listener, and entry i the
        // client i - 2.
        entries.assign({{wakeup_, POLLIN, 0}, {listener_, POLLIN, 0}});
        for (const auto& client : clients_)
            entries.push_back({client->socket_, POLLIN, 0});
        const int micros = pollTimeout();
        // For example, 1250000 microseconds become 1 s and 250000000 ns.
        timespec wait{micros / 1000000, static_cast<long>(micros % 1000000) * 1000};
        if (::ppoll(entries.data(), entries.size(), micros < 0 ? nullptr : &wait, nullptr) < 0 && errno != EINTR)
            return;
        if (entries[0].revents)
            return;
        runDueTimers();
        // The clients polled are the first ones of clients_: accept() appends.
        std::vector<std::shared_ptr<IoctlClient>> gone;
        for (std::size_t i = 2; i < entries.size(); ++i) {
            if (!entries[i].revents)
                continue;
            // This copy keeps the client alive while the handler works, whatever happens to the
            // list.
            const std::shared_ptr<IoctlClient> client = clients_[i - 2];
            std::array<unsigned long, 3> words{};
            // Blocks until all three words are in; a client that closed fails here and is dropped
            // below.
            if (!client->receive(words.data(), sizeof words)) {
                gone.push_back(client);
                continue;
            }
            client->request_ = words[1];
            client->argument_ = words[2];
            // Reads and writes on the node are not emulated: they are answered at once and never
            // reach the handler.
            if (words[0] == RequestIoctl)
                handler_.ioctl(client);
            else if (words[0] == RequestRead || words[0] == RequestWrite)
                client->complete(Unhandled, 0);
            else
                gone.push_back(client); // not the preload's protocol
        }
        for (const auto& client : gone) {
            // The handler may still hold this client for a later completion; with broken_ set, its
            // calls send nothing and report failure.
            client->broken_ = true;
            ::close(client->socket_);
            // Keeps the destructor from closing the number again, which another descriptor may
            // have by then.
            client->socket_ = -1;
            // Erased only now, after the loop over the entries, because an earlier removal would
            // shift the indexes it uses.
            clients_.erase(std::find(clients_.begin(), clients_.end(), client));
            handler_.disconnected(*client);
        }
        if (entries[1].revents)
            accept();
    }
}

} // namespace mvsim
