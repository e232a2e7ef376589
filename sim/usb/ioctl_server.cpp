#include "ioctl_server.h"

#include <limits.h>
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

#include "peer_memory.h"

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

// Sends every byte of pieces, which it consumes.
bool sendAll(int socket, std::span<iovec> pieces)
{
    while (!pieces.empty()) {
        msghdr message{};
        message.msg_iov = pieces.data();
        message.msg_iovlen = std::min<std::size_t>(pieces.size(), IOV_MAX);
        ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        while (!pieces.empty() && static_cast<std::size_t>(sent) >= pieces.front().iov_len) {
            sent -= static_cast<ssize_t>(pieces.front().iov_len);
            pieces = pieces.subspan(1);
        }
        if (sent > 0) {
            pieces.front().iov_base = static_cast<uint8_t*>(pieces.front().iov_base) + sent;
            pieces.front().iov_len -= static_cast<std::size_t>(sent);
        }
    }
    return true;
}

} // namespace

IoctlClient::IoctlClient(int socket) : socket_(socket)
{
    passCredentials(socket_);
}

IoctlClient::~IoctlClient()
{
    if (socket_ >= 0)
        ::close(socket_);
}

void IoctlClient::queue(const Words& words, std::span<const uint8_t> data)
{
    queued_.push_back(Message{words, data});
}

// One system call for what is queued: the preload reads it in order, and
// does not wait between the messages.
bool IoctlClient::flush()
{
    if (!broken_ && !queued_.empty()) {
        pieces_.clear();
        for (Message& message : queued_) {
            pieces_.push_back({message.words.data(), sizeof message.words});
            if (!message.data.empty())
                pieces_.push_back({const_cast<uint8_t*>(message.data.data()), message.data.size()});
        }
        broken_ = !sendAll(socket_, pieces_);
    }
    queued_.clear();
    return !broken_;
}

bool IoctlClient::receive(void* data, std::size_t length)
{
    auto* bytes = static_cast<uint8_t*>(data);
    while (!broken_ && length > 0) {
        const ssize_t got = receiveFrom(socket_, bytes, length, sender_);
        if (got < 0 && errno == EINTR)
            continue;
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
    if (into.empty() || broken_)
        return !broken_;
    if (reachable_ && readPeer(sender_, address, into))
        return true;
    reachable_ = false; // from now on in the preload's order, as asked
    queue({ReplyReadMemory, address, into.size()});
    return flush() && receive(into.data(), into.size());
}

bool IoctlClient::write(unsigned long address, std::span<const uint8_t> from)
{
    if (from.empty() || broken_)
        return !broken_;
    if (writableChecked_ != sender_) {
        writableChecked_ = sender_;
        writable_ = writableStraight(sender_);
    }
    if (reachable_ && writable_) {
        if (writePeer(sender_, address, from))
            return true;
        reachable_ = false; // later writes must not overtake this one
    }
    queue({ReplyWriteMemory, address, from.size()}, from);
    return true;
}

void IoctlClient::complete(long result, int error)
{
    request_ = 0;
    argument_ = 0;
    queue({ReplyDone, static_cast<unsigned long>(result), static_cast<unsigned long>(error)});
    flush();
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
    stopping_ = true;
    const uint64_t one = 1;
    if (::write(wakeup_, &one, sizeof one) != sizeof one)
        std::terminate(); // an eventfd write of 1 cannot fail; the thread would never end
    thread_.join();
    clients_.clear();
    timers_.clear();
    stopListening();
    ::close(wakeup_);
}

void IoctlServer::at(Clock::time_point when, std::function<void()> task)
{
    // No wake-up is needed: the caller is on the server thread, which works out its timeout again
    // before the next wait.
    timers_.push_back(Timer{when, std::move(task)});
}

void IoctlServer::stopListening()
{
    if (listener_ < 0)
        return;
    ::close(listener_);
    listener_ = -1;
    ::unlink(path_.c_str());
}

void IoctlServer::call(std::function<void()> task)
{
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    Call call{std::move(task)};
    std::unique_lock lock(callsMutex_);
    calls_.push_back(&call);
    const uint64_t one = 1;
    if (::write(wakeup_, &one, sizeof one) != sizeof one)
        std::terminate(); // an eventfd write of 1 cannot fail; the caller would wait for ever
    callDone_.wait(lock, [&call] { return call.done; });
}

void IoctlServer::post(std::function<void()> task)
{
    {
        std::scoped_lock lock(callsMutex_);
        posts_.push_back(std::move(task));
    }
    const uint64_t one = 1;
    if (::write(wakeup_, &one, sizeof one) != sizeof one)
        std::terminate(); // an eventfd write of 1 cannot fail
}

void IoctlServer::runCalls()
{
    uint64_t count = 0;
    if (::read(wakeup_, &count, sizeof count) < 0 && errno != EAGAIN)
        return;
    std::unique_lock lock(callsMutex_);
    while (!posts_.empty()) {
        auto task = std::move(posts_.front());
        posts_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
    while (!calls_.empty()) {
        Call* call = calls_.front();
        calls_.pop_front();
        lock.unlock();
        call->task();
        lock.lock();
        call->done = true;
    }
    callDone_.notify_all();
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
        entries.assign({{wakeup_, POLLIN, 0}, {listener_, POLLIN, 0}});
        for (const auto& client : clients_)
            entries.push_back({client->socket_, POLLIN, 0});
        const int micros = pollTimeout();
        if (spin_.poll(entries, micros) < 0 && errno != EINTR)
            return;
        if (entries[0].revents) {
            if (stopping_)
                return;
            runCalls();
        }
        runDueTimers();
        // The clients polled are the first ones of clients_: accept() appends.
        std::vector<std::shared_ptr<IoctlClient>> gone;
        for (std::size_t i = 2; i < entries.size(); ++i) {
            if (!entries[i].revents)
                continue;
            const std::shared_ptr<IoctlClient> client = clients_[i - 2];
            std::array<unsigned long, 3> words{};
            if (!client->receive(words.data(), sizeof words)) {
                gone.push_back(client);
                continue;
            }
            client->request_ = words[1];
            client->argument_ = words[2];
            if (words[0] == RequestIoctl)
                handler_.ioctl(client);
            else if (words[0] == RequestRead || words[0] == RequestWrite)
                client->complete(Unhandled, 0);
            else
                gone.push_back(client); // not the preload's protocol
        }
        for (const auto& client : gone) {
            client->broken_ = true;
            ::close(client->socket_);
            client->socket_ = -1;
            clients_.erase(std::find(clients_.begin(), clients_.end(), client));
            handler_.disconnected(*client);
        }
        if (entries[1].revents)
            accept();
    }
}

} // namespace mvsim
