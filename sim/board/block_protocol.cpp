#include "block_protocol.h"

#include <algorithm>
#include <cstring>

namespace mvsim::detail {

namespace {

constexpr uint32_t LengthMask = 0x00ffffff;
constexpr uint32_t IncrementBit = 1u << 30;
constexpr uint32_t WriteBit = 1u << 31;

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Stores write data bytes [offset, offset + bytes.size()) of command c.
void store(const BlockCommand& c, std::size_t offset, std::span<const uint8_t> bytes, PagedMemory& memory)
{
    if (offset >= c.length)
        return; // fill
    bytes = bytes.first(std::min<std::size_t>(bytes.size(), c.length - offset));
    if (c.incrementing) {
        memory.write(c.address + static_cast<uint32_t>(offset), bytes);
        return;
    }
    // Fixed address: later bytes overwrite earlier ones of the same lane, so
    // only the last (up to) four of this piece matter.
    const std::size_t keep = std::min<std::size_t>(bytes.size(), 4);
    for (std::size_t i = bytes.size() - keep; i < bytes.size(); ++i)
        memory.write(c.address + static_cast<uint32_t>((offset + i) % 4), bytes.subspan(i, 1));
}

// Fills out with read answer bytes [offset, offset + out.size()) of command c.
void load(const BlockCommand& c, std::size_t offset, std::span<uint8_t> out, const PagedMemory& memory)
{
    const std::size_t fromMemory = offset < c.length ? std::min<std::size_t>(out.size(), c.length - offset) : 0;
    std::memset(out.data() + fromMemory, 0, out.size() - fromMemory);
    out = out.first(fromMemory);
    if (out.empty())
        return;
    if (c.incrementing) {
        memory.read(c.address + static_cast<uint32_t>(offset), out);
        return;
    }
    // Fixed address: the word repeated, in the lane order the offset implies;
    // the pattern has period 4, so grow it by doubling copies.
    std::array<uint8_t, 4> word{};
    memory.read(c.address, word);
    const std::size_t seed = std::min<std::size_t>(out.size(), 4);
    for (std::size_t i = 0; i < seed; ++i)
        out[i] = word[(offset + i) % 4];
    for (std::size_t filled = seed; filled < out.size();) {
        const std::size_t n = std::min(filled, out.size() - filled);
        std::memcpy(out.data() + filled, out.data(), n);
        filled += n;
    }
}

} // namespace

void BlockProtocol::receive(std::span<const uint8_t> bytes, PagedMemory& memory)
{
    while (!bytes.empty()) {
        if (write_)
            receiveWriteData(bytes, memory);
        else
            receiveHeader(bytes);
    }
}

void BlockProtocol::receiveHeader(std::span<const uint8_t>& bytes)
{
    if (headerReceived_ == 0 && answer_) {
        // A header while the last answer is unread: the host moved on, so the
        // answer is stale.  Counted, so tests can prove pairs never interleave.
        answer_.reset();
        ++violations_;
    }
    const std::size_t n = std::min(bytes.size(), HeaderPacketSize - headerReceived_);
    if (headerReceived_ < head_.size()) {
        const std::size_t k = std::min(n, head_.size() - headerReceived_);
        std::memcpy(head_.data() + headerReceived_, bytes.data(), k);
    }
    headerReceived_ += n;
    bytes = bytes.subspan(n);
    if (headerReceived_ == HeaderPacketSize) {
        headerReceived_ = 0;
        decodeHeader();
    }
}

void BlockProtocol::decodeHeader()
{
    BlockCommand c{};
    c.control = le32(head_.data());
    c.address = le32(head_.data() + 4);
    c.length = c.control & LengthMask;
    c.write = (c.control & WriteBit) != 0;
    c.incrementing = (c.control & IncrementBit) != 0;
    commands_.push(c);

    const std::size_t total = (std::size_t(c.length) + DataUnit - 1) / DataUnit * DataUnit;
    if (c.write) {
        if (total != 0)
            write_ = Transfer{c, total, 0};
        return;
    }
    // A read of 0 bytes is answered too, with one zero-length packet, so the
    // host's empty IN transfer completes instead of waiting out its time-out.
    answer_ = Transfer{c, total, 0};
}

void BlockProtocol::receiveWriteData(std::span<const uint8_t>& bytes, PagedMemory& memory)
{
    const std::size_t n = std::min(bytes.size(), write_->total - write_->done);
    store(write_->command, write_->done, bytes.first(n), memory);
    write_->done += n;
    bytes = bytes.subspan(n);
    if (write_->done == write_->total)
        write_.reset();
}

std::size_t BlockProtocol::queued() const
{
    return answer_ ? answer_->total - answer_->done : 0;
}

std::size_t BlockProtocol::deliver(std::span<uint8_t> out, const PagedMemory& memory)
{
    const std::size_t n = std::min(out.size(), queued());
    if (answer_ && answer_->total == 0) {
        answer_.reset(); // the zero-length packet
        return 0;
    }
    if (n == 0)
        return 0;
    // Generated at delivery rather than when the header came: no copy of a
    // 16 MiB answer.  Only writeMemory() from a test could tell the difference,
    // since any new header drops the answer first.
    load(answer_->command, answer_->done, out.first(n), memory);
    answer_->done += n;
    if (answer_->done == answer_->total)
        answer_.reset();
    return n;
}

void BlockProtocol::flushOut()
{
    headerReceived_ = 0;
    write_.reset();
}

void BlockProtocol::flushIn()
{
    answer_.reset();
}

void BlockProtocol::clearRecord()
{
    commands_.clear();
    violations_ = 0;
}

} // namespace mvsim::detail
