// The board's ioctl server spoken to as umockdev's preload speaks to it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "ioctl_server.h"
#include "private_dir.h"

namespace mvsim::test {
namespace {

using Words = std::array<unsigned long, 3>;

// Reads 4 bytes at the argument and answers their value + 1, after 1 ms on
// the server's timer; remembers the request and tells of a closed client.
class AddOne : public IoctlServer::Handler {
public:
    // Set after construction, because the server's constructor already needs the handler. The
    // fixture owns the server.
    IoctlServer* server = nullptr;
    std::atomic<unsigned long> request{0};
    // A promise can be set only once, so the handler serves one disconnection; each test connects
    // a single client.
    std::promise<void> gone;

    void ioctl(const std::shared_ptr<IoctlClient>& client) override
    {
        request = client->request();
        uint32_t value = 0;
        if (!client->read(client->argument(), {reinterpret_cast<uint8_t*>(&value), sizeof value}))
            return;
        // The timer runs after ioctl() has returned. The lambda therefore holds its own
        // shared_ptr, which keeps the client alive, and a copy of the value.
        server->at(IoctlServer::Clock::now() + std::chrono::milliseconds(1),
                   [client, value] { client->complete(value + 1, 0); });
    }
    void disconnected(IoctlClient&) override { gone.set_value(); }
};

class IoctlServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = root_.file("dev/bus/usb/001/002");
        server_ = std::make_unique<IoctlServer>(path_, handler_);
        handler_.server = server_.get();
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override
    {
        if (socket_ >= 0)
            ::close(socket_);
        server_.reset();
    }
    void send(const void* data, std::size_t length) { ASSERT_EQ(::send(socket_, data, length, 0), ssize_t(length)); }
    Words receive()
    {
        Words words{};
        EXPECT_EQ(::recv(socket_, words.data(), sizeof words, MSG_WAITALL), ssize_t(sizeof words));
        return words;
    }

    AddOne handler_;
    testsupport::PrivateDir root_{"mvsim-ioctl"};
    std::string path_;
    std::unique_ptr<IoctlServer> server_;
    int socket_ = -1;
};

TEST_F(IoctlServerTest, AnIoctlReadsTheProgramsMemoryAndCompletesLater)
{
    // The words are a message kind, the ioctl request and its argument. The server asks for 4
    // bytes at 0x7000, gets 41, and answers 42 once the timer fires.
    const Words call{1, 0x4008550d, 0x7000};
    send(call.data(), sizeof call);
    EXPECT_EQ(receive(), (Words{5, 0x7000, 4})); // READ_MEM of the argument
    const uint32_t value = 41;
    send(&value, sizeof value);
    EXPECT_EQ(receive(), (Words{3, 42, 0})); // DONE, from the timer
    EXPECT_EQ(handler_.request, 0x4008550dul);
}

TEST_F(IoctlServerTest, ReadAndWriteOfTheNodeAreLeftToThePreload)
{
    for (const unsigned long kind : {7ul, 8ul}) {
        const Words call{kind, 0x7000, 16};
        send(call.data(), sizeof call);
        EXPECT_EQ(receive(), (Words{3, static_cast<unsigned long>(-100L), 0})) << kind;
    }
    // Still at its initial value, so these messages were answered without calling the handler.
    EXPECT_EQ(handler_.request, 0ul);
}

TEST_F(IoctlServerTest, AClosedDescriptorReachesTheHandler)
{
    auto gone = handler_.gone.get_future();
    ::close(socket_);
    // Keeps TearDown from closing the same descriptor number a second time.
    socket_ = -1;
    // The disconnection is noticed on the server's side some time after the close. The wait ends
    // as soon as it is, and 10 seconds is only the limit.
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace
} // namespace mvsim::test
