// A board's removal reaches udev listeners only when the board is gone: the
// kernel removes a device's node and sysfs entry before udevd passes its
// event on, so a program that lists the bus on hearing of a departure never
// finds the board that left.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "virtual_board_test.h"

namespace mvsim::test {
namespace {

// A listener on the testbed's udev events (a socket "event<N>" in its root,
// where the umockdev preload puts a program's monitor) that looks, the
// moment a "remove" arrives, whether the device's sysfs entry and node are
// still there.
class RemovalListener {
public:
    explicit RemovalListener(const std::string& root) : root_(root)
    {
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_ = root + "/event" + std::to_string(900000 + ::getpid() % 100000);
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path_;
        thread_ = std::jthread([this](std::stop_token stop) { listen(stop); });
    }
    ~RemovalListener()
    {
        thread_.request_stop();
        thread_.join();
        ::close(socket_);
        ::unlink(path_.c_str());
    }
    RemovalListener(const RemovalListener&) = delete;
    RemovalListener& operator=(const RemovalListener&) = delete;

    int removals() const
    {
        std::scoped_lock lock(mutex_);
        return removals_;
    }
    // What was still there at each removal: "sysfs <devpath>", "node <devname>".
    std::vector<std::string> leftovers() const
    {
        std::scoped_lock lock(mutex_);
        return leftovers_;
    }

private:
    void listen(const std::stop_token& stop)
    {
        std::vector<char> buffer(8192);
        while (!stop.stop_requested()) {
            pollfd ready{socket_, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0)
                continue;
            const ssize_t size = ::recv(socket_, buffer.data(), buffer.size(), 0);
            if (size > 0)
                look(std::string(buffer.data(), static_cast<std::size_t>(size)));
        }
    }

    // The properties are NUL-ended "KEY=value" strings after the header.
    static std::string property(const std::string& message, const std::string& key)
    {
        const std::size_t at = message.find('\0' + key + '=');
        if (at == std::string::npos)
            return "";
        const std::size_t start = at + key.size() + 2;
        return message.substr(start, message.find('\0', start) - start);
    }

    void look(const std::string& message)
    {
        if (property(message, "ACTION") != "remove")
            return;
        struct stat info {};
        const std::string devpath = property(message, "DEVPATH"), devname = property(message, "DEVNAME");
        const bool entry = ::stat((root_ + "/sys" + devpath).c_str(), &info) == 0;
        const bool node = ::stat((root_ + devname).c_str(), &info) == 0;
        std::scoped_lock lock(mutex_);
        ++removals_;
        if (entry)
            leftovers_.push_back("sysfs " + devpath);
        if (node)
            leftovers_.push_back("node " + devname);
    }

    std::string root_, path_;
    int socket_ = -1;
    mutable std::mutex mutex_;
    int removals_ = 0;
    std::vector<std::string> leftovers_;
    std::jthread thread_;
};

class UeventOrder : public VirtualBoardTest {};

// The listener looks as soon as the event arrives, while the testbed goes on:
// a removal announced first and carried out after shows within a few rounds.
TEST_F(UeventOrder, ARemovalIsAnnouncedOnlyOnceTheBoardsEntryAndNodeAreGone)
{
    // Each on a port of its own and none back, so that nothing is there
    // again by the time the listener looks.
    constexpr int Boards = 8;
    addBoards(Boards);
    RemovalListener listener(testbed().rootDir());
    for (std::size_t i = 0; i < Boards; ++i)
        testbed().unplug(i);
    for (int tries = 0; tries < 500 && listener.removals() < Boards; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(listener.removals(), Boards);
    const auto leftovers = listener.leftovers();
    EXPECT_TRUE(leftovers.empty()) << leftovers.size() << " times, first " << leftovers.front();
}

} // namespace
} // namespace mvsim::test
