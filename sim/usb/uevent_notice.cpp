/*
 * Builds a udev monitor message from a notice and sends it to the listener sockets found in the
 * testbed's root. sendUevent() gathers the properties, fills the binary header with their size and
 * the filter hashes, then globs for the sockets and calls sendTo() for each. Delivery is best
 * effort: a socket that cannot be opened, connected or written to is passed over without an error.
 * The sequence number is the one thing kept between calls.
 */
#include "uevent_notice.h"

#include <arpa/inet.h>
#include <glob.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace mvsim {
namespace {

// The header libudev puts before the properties of a monitor message.
struct MonitorHeader {
    char prefix[8];        // "libudev"
    uint32_t magic;        // 0xfeedcafe, network order
    uint32_t headerSize;
    uint32_t propertiesOffset;
    uint32_t propertiesLength;
    uint32_t subsystemHash; // network order: for the receivers' socket filters
    uint32_t devtypeHash;
    uint32_t tagBloomHigh;
    uint32_t tagBloomLow;
};

// MurmurHash2 with the string's length as seed, as libudev hashes filter keys.
uint32_t filterHash(const std::string& text)
{
    constexpr uint32_t m = 0x5bd1e995;
    uint32_t h = static_cast<uint32_t>(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    for (; left >= 4; left -= 4, p += 4) {
        uint32_t k;
        std::memcpy(&k, p, 4);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = h * m ^ k;
    }
    // Mixes in the last 0 to 3 bytes, each test falling through to the next: "usb" skips the loop
    // and takes all three, "usb_device" (10 bytes) leaves two after two rounds.
    if (left >= 3)
        h ^= static_cast<uint32_t>(p[2]) << 16;
    if (left >= 2)
        h ^= static_cast<uint32_t>(p[1]) << 8;
    if (left >= 1) {
        h ^= p[0];
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

void sendTo(const std::string& path, const MonitorHeader& header, const std::string& properties)
{
    // Non-blocking, so a listener that does not drain its queue cannot stall the sender.
    const int fd = ::socket(AF_UNIX, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Both parts go out in one sendmsg(), so the listener gets header and properties as a single
    // message.
    iovec parts[2] = {{const_cast<MonitorHeader*>(&header), sizeof header},
                      {const_cast<char*>(properties.data()), properties.size()}};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        ::sendmsg(fd, &message, 0);
    ::close(fd);
}

struct GlobFree {
    void operator()(glob_t* g) const { globfree(g); }
};

} // namespace

void sendUevent(const std::string& root, const UeventNotice& notice)
{
    static std::atomic<unsigned long long> sequence{1};
    std::string properties;
    auto add = [&properties](const char* key, const std::string& value) {
        properties += key;
        properties += value;
        // The NUL ends each entry and counts in propertiesLength: "ACTION=add" takes 11 bytes.
        properties += '\0';
    };
    add("ACTION=", notice.action);
    add("DEVPATH=", notice.devpath);
    add("SUBSYSTEM=", notice.subsystem);
    add("SEQNUM=", std::to_string(sequence++));
    add("DEVNAME=", notice.devname);
    add("DEVTYPE=", notice.devtype);

    MonitorHeader header{};
    std::memcpy(header.prefix, "libudev", 8);
    header.magic = htonl(0xfeedcafe);
    header.headerSize = sizeof header;
    header.propertiesOffset = sizeof header;
    header.propertiesLength = static_cast<uint32_t>(properties.size());
    header.subsystemHash = htonl(filterHash(notice.subsystem));
    header.devtypeHash = htonl(filterHash(notice.devtype));

    glob_t found{};
    // No match also ends here: without listeners there is nothing to send.
    if (glob((root + "/event[0-9]*").c_str(), GLOB_NOSORT, nullptr, &found) != 0)
        return;
    // found itself lives on the stack; the deleter releases only what glob() allocated inside it.
    std::unique_ptr<glob_t, GlobFree> owned(&found);
    for (std::size_t i = 0; i < found.gl_pathc; ++i)
        sendTo(found.gl_pathv[i], header, properties);
}

} // namespace mvsim
