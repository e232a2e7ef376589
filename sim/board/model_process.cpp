#include "model_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <morvane-sim/fpga_model.h>

#include "answer_check.h"
#include "model_host_path.h"

extern char** environ;

namespace mvsim::detail {

namespace {

constexpr int HostLinkFd = 3;
constexpr std::size_t KeptLines = 8;
// A model that prints without ever ending its line is relayed in pieces this long.
constexpr std::size_t MaxLine = 4096;
constexpr std::chrono::milliseconds ExitGrace(2000);

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // With -1 stored, a second close does nothing and cannot hit a descriptor number reused
    // elsewhere.
    fd = -1;
}

// A descriptor closed when it goes out of scope.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { ::close(fd_); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// fd copied above every number posix_spawn's dup2 actions write to: they run
// in order, and a source that an earlier one overwrites (the region at 3 when
// the launcher had only the standard three open) would reach the host as
// another descriptor.
OwnedFd spawnSource(int fd)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, wire::RegionFd + 1);
    if (copy < 0)
        throw std::runtime_error(std::string("FPGA model: cannot pass it a descriptor: ") + std::strerror(errno));
    return OwnedFd(copy);
}

// Room in glibc's static TLS block for the model library the host loads: a
// library built at initial-exec (the bus models' libraries are, for speed)
// loads only where its thread-locals fit; Verilator's runtime has some
// 33 KiB of them.  Glibc takes the last setting of a tunable, so one the user
// gives, after this, wins.
constexpr std::string_view StaticTlsRoom = "glibc.rtld.optional_static_tls=262144";

// The host runs without the umockdev preload: it has no business with the bus.
std::vector<std::string> hostEnvironment()
{
    constexpr std::string_view Tunables = "GLIBC_TUNABLES=";
    std::vector<std::string> env;
    std::string tunables = std::string(Tunables) + std::string(StaticTlsRoom);
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with(Tunables))
            tunables += ":" + std::string(entry.substr(Tunables.size()));
        else if (!entry.starts_with("LD_PRELOAD="))
            env.emplace_back(entry);
    }
    env.push_back(std::move(tunables));
    return env;
}

// Time left for poll(), rounded up: 2.4 ms truncates to 2 and becomes 3, so poll() does not return
// just short of the deadline and spin. A deadline already past gives 1, not a negative number,
// which poll() would take as no limit.
int milliseconds(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()) + 1);
}

// 2000 ms reads "2 s", 1500 ms reads "1500 ms".
std::string seconds(std::chrono::milliseconds span)
{
    const auto ms = span.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace

ModelProcess::ModelProcess(const std::string& path, const std::string& args, uint64_t timeNs, bool wallClock,
                           std::chrono::milliseconds watchdog, Events events)
    : watchdog_(watchdog), events_(std::move(events))
{
    try {
        start(path, args, timeNs, wallClock);
    } catch (...) {
        stopHost();
        throw;
    }
    thread_ = std::thread([this] { run(); });
}

// closing_ is set before the wake-up, so the link thread sees it when it reads the eventfd. It
// gives up even a call in progress, and the join must come before stopHost(), which uses the same
// descriptors and pid_.
ModelProcess::~ModelProcess()
{
    {
        std::scoped_lock lock(mutex_);
        closing_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeup_, &one, sizeof one);
    thread_.join();
    stopHost();
}

void ModelProcess::stopHost()
{
    // A host at rest quits at once, and its model's destroy() ends its files;
    // one still in a call is killed after the grace period.
    if (pid_ > 0) {
        wire::Request quit{};
        quit.op = wire::Op::Quit;
        wire::sendAll(link_, &quit, sizeof quit);
        ::shutdown(link_, SHUT_WR);
        reportQuit(awaitExit());
    }
    closeFd(link_);
    closeFd(output_);
    closeFd(wakeup_);
}

// A model still in a call when its board goes is named; one that fails in
// destroy() fails the run.
void ModelProcess::reportQuit(const HostExit& exit)
{
    const std::string model = "FPGA model '" + name_ + "'";
    if (inCall_ && exit.killed) {
        if (events_.said)
            events_.said("still in " + callText(*inCall_) + " when its board went; ended after " + seconds(ExitGrace));
        return;
    }
    std::string why;
    if (exit.killed)
        why = model + " did not return from destroy() within " + seconds(ExitGrace);
    else if (WIFSIGNALED(exit.status))
        why = model + " crashed in destroy() (signal " + std::to_string(WTERMSIG(exit.status)) + ")" +
              errorLine();
    else if (WIFEXITED(exit.status) && WEXITSTATUS(exit.status) != 0)
        why = model + " ended with exit status " + std::to_string(WEXITSTATUS(exit.status)) + " in destroy()";
    if (!why.empty() && events_.quitFailed)
        events_.quitFailed(why);
}

// Runs the model host with its link as descriptor 3, the data region as 4
// and its output into a pipe; the parent keeps the other ends.
int ModelProcess::spawnHost(const std::string& host)
{
    const auto linkFailed = [] {
        return std::runtime_error(std::string("FPGA model: cannot make its link: ") + std::strerror(errno));
    };
    std::array<int, 2> pair{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()) != 0)
        throw linkFailed();
    link_ = pair[0];
    // The host's ends are the host's alone once it runs: closed here, so that
    // the parent reads the end of the link when the host dies.
    const OwnedFd hostEnd(pair[1]);
    std::array<int, 2> err{-1, -1};
    if (::pipe2(err.data(), O_CLOEXEC) != 0)
        throw linkFailed();
    output_ = err[0];
    const OwnedFd outputEnd(err[1]);
    ::fcntl(output_, F_SETFL, O_NONBLOCK); // relay() takes what is there and goes on
    wakeup_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    const OwnedFd hostLink = spawnSource(hostEnd.get());
    const OwnedFd region = spawnSource(region_.fd());
    const OwnedFd output = spawnSource(outputEnd.get());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, hostLink.get(), HostLinkFd);
    posix_spawn_file_actions_adddup2(&actions, region.get(), wire::RegionFd);
    posix_spawn_file_actions_adddup2(&actions, output.get(), STDOUT_FILENO); // $display prints there
    posix_spawn_file_actions_adddup2(&actions, output.get(), STDERR_FILENO);
    std::vector<std::string> env = hostEnvironment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = host;
    std::array<char*, 2> argv{program.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("FPGA model: cannot run " + host + ": " + std::strerror(spawned));
    return pid;
}

void ModelProcess::start(const std::string& path, const std::string& args, uint64_t timeNs, bool wallClock)
{
    const std::string host = modelHostPath();
    pid_ = spawnHost(host);
    name_ = path; // until the model says its name

    std::vector<uint8_t> payload(path.begin(), path.end());
    payload.push_back(0);
    payload.insert(payload.end(), args.begin(), args.end());
    wire::Request create{};
    create.op = wire::Op::Create;
    create.length = payload.size();
    create.timeNs = timeNs;
    create.wallClock = wallClock;
    if (const auto why = exchange(Call{0, create, std::move(payload)}))
        throw std::runtime_error(*why);
    auto answer = answers_.find(0);
    if (answer->second.result != 0)
        throw std::runtime_error(answer->second.text);
    name_ = answer->second.text;
    answers_.clear();
}

uint64_t ModelProcess::post(const wire::Request& request, std::vector<uint8_t> payload)
{
    if ((request.op == wire::Op::Write || request.op == wire::Op::Read) && request.length > wire::RegionSize)
        throw std::length_error(callText(request) + ": longer than a data phase");
    uint64_t ticket;
    {
        std::scoped_lock lock(mutex_);
        ticket = ++posted_;
        if (ended_)
            return ticket; // answeredThrough() says true, take() nothing
        queue_.push_back(Call{ticket, request, std::move(payload)});
    }
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeup_, &one, sizeof one);
    return ticket;
}

bool ModelProcess::answeredThrough(uint64_t ticket) const
{
    std::scoped_lock lock(mutex_);
    return ended_ || answered_ >= ticket;
}

std::optional<ModelProcess::Answer> ModelProcess::takeLocked(uint64_t ticket)
{
    auto it = answers_.find(ticket);
    if (it == answers_.end())
        return std::nullopt;
    Answer answer = std::move(it->second);
    answers_.erase(it);
    return answer;
}

std::optional<ModelProcess::Answer> ModelProcess::take(uint64_t ticket)
{
    std::scoped_lock lock(mutex_);
    return takeLocked(ticket);
}

// An answer stored before the link ended is still returned. A write's ticket gives nullopt even on
// success, as writes store no answer.
std::optional<ModelProcess::Answer> ModelProcess::wait(uint64_t ticket)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || answered_ >= ticket; });
    return takeLocked(ticket);
}

// With failures 3, 5 and 9, a call through 5 returns true and leaves 9 for later.
bool ModelProcess::takeWriteFailures(uint64_t through)
{
    std::scoped_lock lock(mutex_);
    const auto end = writeFailures_.upper_bound(through);
    const bool any = end != writeFailures_.begin();
    writeFailures_.erase(writeFailures_.begin(), end);
    return any;
}

bool ModelProcess::ended() const
{
    std::scoped_lock lock(mutex_);
    return ended_;
}

uint64_t ModelProcess::lastTicket() const
{
    std::scoped_lock lock(mutex_);
    return posted_;
}

// The queue is checked before each sleep in pump(). That matters because a wait for an answer also
// drains the eventfd: a call posted meanwhile has lost its wake-up but is found here.
void ModelProcess::run()
{
    std::string why;
    for (;;) {
        std::optional<Call> call;
        {
            std::scoped_lock lock(mutex_);
            if (closing_)
                return;
            if (!queue_.empty()) {
                call = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (!call) {
            // At rest: only the host's end (a crash between calls) or its output.
            if (!pump(std::chrono::steady_clock::time_point::max(), false, why))
                break;
            continue;
        }
        // The reason may be present but empty, which means we are closing; end() then reports
        // nothing.
        if (const auto failed = exchange(*call)) {
            why = *failed;
            break;
        }
        if (events_.answered)
            events_.answered();
    }
    end(why);
}

// Sends one call and waits for its answer; the reason when the link ended.
std::optional<std::string> ModelProcess::exchange(const Call& call)
{
    inCall_ = call.request;
    const bool inRegion = call.request.op == wire::Op::Write;
    if (inRegion)
        std::copy(call.payload.begin(), call.payload.end(), region_.first(call.payload.size()).begin());
    const bool sent = wire::sendAll(link_, &call.request, sizeof call.request) &&
                      (inRegion || wire::sendAll(link_, call.payload.data(), call.payload.size()));
    if (!sent)
        return exitReason();
    // The watchdog covers the whole answer: a host that stops half-way is stuck too.
    const auto deadline = std::chrono::steady_clock::now() + watchdog_;
    std::size_t received = 0;
    wire::Answer head{};
    if (auto why = receive(&head, sizeof head, deadline, received))
        return why;
    if (const auto broken = brokenAnswer(call.request, head))
        return protocolBreak(*broken);
    Answer answer;
    answer.result = head.result;
    answer.text.resize(head.textLength);
    if (auto why = receive(answer.text.data(), answer.text.size(), deadline, received))
        return why;
    const auto data = region_.first(head.length); // checked: a read's length or none
    answer.data.assign(data.begin(), data.end());
    inCall_.reset();
    // What the model printed during the call is out before its answer.
    relay(false);
    const bool failed = answer.result == MVSIM_MODEL_ERROR;
    // Create's and Wave's reasons go to their callers, who wait for them.
    if (failed && call.ticket != 0 && call.request.op != wire::Op::Wave && events_.said)
        events_.said(answer.text);
    {
        std::scoped_lock lock(mutex_);
        answered_ = call.ticket;
        const wire::Op op = call.request.op;
        if (op != wire::Op::Write && op != wire::Op::Phase && op != wire::Op::Coverage) // posted: nobody takes them
            answers_.emplace(call.ticket, std::move(answer));
        else if (failed)
            writeFailures_.insert(call.ticket);
    }
    changed_.notify_all();
    return std::nullopt;
}

// Takes length more bytes of an answer (received counts those taken so far)
// by deadline, relaying the host's output meanwhile; the reason when the
// link ended first.
std::optional<std::string> ModelProcess::receive(void* data, std::size_t length,
                                                 std::chrono::steady_clock::time_point deadline, std::size_t& received)
{
    auto* bytes = static_cast<char*>(data);
    for (std::size_t got = 0; got < length;) {
        std::string why;
        if (!pump(deadline, true, why))
            return received == 0 || why.empty()
                       ? why
                       : "FPGA model '" + name_ + "' broke its link's protocol: it stopped after " +
                             std::to_string(received) + " bytes of an answer (" + why + ")";
        const ssize_t n = ::recv(link_, bytes + got, length - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0) {
            const std::string ended = exitReason();
            return received == 0 ? ended
                                 : "FPGA model '" + name_ + "' broke its link's protocol: it ended after " +
                                       std::to_string(received) + " bytes of an answer (" + ended + ")";
        }
        got += static_cast<std::size_t>(n);
        received += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

// The host said what no call asked for: it is ended, being no model we can trust.
std::string ModelProcess::protocolBreak(const std::string& what)
{
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
    awaitExit();
    return "FPGA model '" + name_ + "' broke its link's protocol: " + what;
}

// Relays the host's output until its link is readable (waitForAnswer) or a
// call was queued; false with the reason when the host is gone, the
// watchdog fired, or we are closing (empty reason).
bool ModelProcess::pump(std::chrono::steady_clock::time_point deadline, bool waitForAnswer, std::string& why)
{
    const bool timed = deadline != std::chrono::steady_clock::time_point::max();
    for (;;) {
        std::array<pollfd, 3> fds{{{link_, POLLIN, 0}, {output_, POLLIN, 0}, {wakeup_, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), timed ? milliseconds(deadline) : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (fds[1].revents)
            relay(false);
        if (fds[2].revents) {
            uint64_t count;
            [[maybe_unused]] const auto n = ::read(wakeup_, &count, sizeof count);
            std::scoped_lock lock(mutex_);
            if (closing_) {
                why.clear();
                return false;
            }
            if (!waitForAnswer)
                return true;
        }
        if (fds[0].revents) {
            if (waitForAnswer && (fds[0].revents & POLLIN))
                return true;
            // At rest the host has nothing to say: bytes are a broken protocol, an end is its exit.
            char byte;
            if (::recv(link_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
                why = protocolBreak("it sent bytes while no call was pending");
            else
                why = exitReason();
            return false;
        }
        if (timed && std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            exitReason();
            why = "FPGA model '" + name_ + "' did not return from a call within " + seconds(watchdog_) +
                  " (the model watchdog)";
            return false;
        }
    }
}

// Relays the whole lines the host printed so far; atEnd (the host is gone):
// its last partial line as well.
void ModelProcess::relay(bool atEnd)
{
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = ::read(output_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        partialLine_.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t eol; (eol = partialLine_.find('\n', start)) != std::string::npos; start = eol + 1)
            say(partialLine_.substr(start, eol - start));
        partialLine_.erase(0, start);
        for (; partialLine_.size() >= MaxLine; partialLine_.erase(0, MaxLine))
            say(partialLine_.substr(0, MaxLine));
    }
    if (atEnd && !partialLine_.empty()) {
        say(partialLine_);
        partialLine_.clear();
    }
}

void ModelProcess::say(std::string line)
{
    if (events_.said)
        events_.said(line);
    lastLines_.push_back(std::move(line));
    if (lastLines_.size() > KeptLines)
        lastLines_.erase(lastLines_.begin());
}

// Waits for the host to end, killing it after a grace period.
ModelProcess::HostExit ModelProcess::awaitExit()
{
    HostExit exit;
    if (pid_ <= 0)
        return exit;
    const auto deadline = std::chrono::steady_clock::now() + ExitGrace;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &exit.status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        ::usleep(1000);
    if (done == 0) {
        exit.killed = true;
        ::kill(pid_, SIGKILL);
        while ((done = ::waitpid(pid_, &exit.status, 0)) < 0 && errno == EINTR) {
        }
    }
    exit.reaped = done > 0;
    pid_ = -1;
    relay(true);
    return exit;
}

// Verilator's $fatal and $error, among the model's last lines.
std::string ModelProcess::errorLine() const
{
    for (const std::string& line : lastLines_)
        if (line.starts_with("%Error"))
            return ": " + line;
    return "";
}

// The place of a $finish among the model's last lines ("- FILE:LINE: Verilog $finish").
std::optional<std::string> ModelProcess::finishPlace() const
{
    constexpr std::string_view Finish = ": Verilog $finish";
    for (const std::string& line : lastLines_)
        if (line.starts_with("- ") && line.ends_with(Finish))
            return line.substr(2, line.size() - 2 - Finish.size());
    return std::nullopt;
}

// Waits for the host to end and says how it ended.
std::string ModelProcess::exitReason()
{
    if (pid_ <= 0)
        return "FPGA model host gone";
    const HostExit exit = awaitExit();
    const std::string model = "FPGA model '" + name_ + "'";
    if (exit.reaped && WIFSIGNALED(exit.status))
        return model + " crashed (signal " + std::to_string(WTERMSIG(exit.status)) + ")" + errorLine();
    if (const auto place = finishPlace())
        return model + " ended by $finish at " + *place;
    if (exit.reaped && WIFEXITED(exit.status))
        return model + " ended (exit status " + std::to_string(WEXITSTATUS(exit.status)) + ")" + errorLine();
    return model + " ended" + errorLine();
}

void ModelProcess::end(const std::string& why)
{
    bool report;
    {
        std::scoped_lock lock(mutex_);
        report = !ended_ && !closing_ && !why.empty();
    }
    // The cause goes out before a waiting call learns of the end: the board
    // then answers its host as a board gone, and the host's harness, reading
    // the launcher's lines as the transfer fails, finds the cause there.
    if (report && events_.failed)
        events_.failed(why);
    {
        std::scoped_lock lock(mutex_);
        ended_ = true;
        queue_.clear();
    }
    changed_.notify_all();
}

} // namespace mvsim::detail
