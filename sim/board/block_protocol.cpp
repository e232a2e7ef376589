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

constexpr std::size_t WordSize = 4;

// The model address of data phase offset o (a word boundary).
uint32_t addressAt(const BlockCommand& c, std::size_t offset)
{
    return c.incrementing ? c.address + static_cast<uint32_t>(offset) : c.address;
}

// How much of piece, starting on a word boundary, goes to the model now: whole
// words, or all of it when it ends the phase's data.
std::size_t wholeWords(const BlockCommand& c, std::size_t offset, std::size_t piece)
{
    return offset + piece == c.length ? piece : piece / WordSize * WordSize;
}

} // namespace

bool BlockProtocol::receive(std::span<const uint8_t> bytes, FpgaModelInstance& model)
{
    while (!bytes.empty()) {
        if (!write_)
            receiveHeader(bytes);
        else if (!receiveWriteData(bytes, model))
            return false;
    }
    return true;
}

void BlockProtocol::receiveHeader(std::span<const uint8_t>& bytes)
{
    if (headerReceived_ == 0 && !answers_.empty()) {
        // A header while the last answer is unread: the host moved on, so the
        // answer is stale.  Counted, so tests can prove pairs never interleave.
        // A held answer is already in the endpoint's buffer and stays.
        ++violations_;
        std::erase_if(answers_, [](const Transfer& a) { return !a.held; });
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
    answers_.push_back(Transfer{c, total, 0});
}

bool BlockProtocol::receiveWriteData(std::span<const uint8_t>& bytes, FpgaModelInstance& model)
{
    Transfer& w = *write_;
    const std::size_t n = std::min(bytes.size(), w.total - w.done);
    const std::size_t data = w.done < w.command.length ? std::min<std::size_t>(n, w.command.length - w.done) : 0;
    const bool stored = store(w, bytes.first(data), model); // the rest is fill
    w.done += n;
    bytes = bytes.subspan(n);
    if (!stored || w.done == w.total)
        write_.reset();
    return stored;
}

// Write data bytes [write.done, write.done + bytes.size()), all below L.
bool BlockProtocol::store(Transfer& write, std::span<const uint8_t> bytes, FpgaModelInstance& model)
{
    const BlockCommand& c = write.command;
    Carry& carry = write.carry;
    std::size_t offset = write.done;
    if (carry.size > 0) {
        const std::size_t take = std::min(bytes.size(), WordSize - carry.size);
        std::copy_n(bytes.begin(), take, carry.bytes.begin() + static_cast<std::ptrdiff_t>(carry.size));
        carry.size += take;
        bytes = bytes.subspan(take);
        offset += take;
        if (carry.size < WordSize && offset < c.length)
            return true; // the word is still cut
        if (!model.write(addressAt(c, offset - carry.size), std::span(carry.bytes).first(carry.size), c.incrementing))
            return false;
        carry = {};
    }
    const std::size_t whole = wholeWords(c, offset, bytes.size());
    if (whole > 0 && !model.write(addressAt(c, offset), bytes.first(whole), c.incrementing))
        return false;
    carry.size = bytes.size() - whole;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end(), carry.bytes.begin());
    return true;
}

// Read answer bytes [answer.done, answer.done + out.size()), all below L.
bool BlockProtocol::load(Transfer& answer, std::span<uint8_t> out, FpgaModelInstance& model)
{
    const BlockCommand& c = answer.command;
    Carry& carry = answer.carry;
    std::size_t offset = answer.done;
    if (carry.used < carry.size) {
        const std::size_t n = std::min(out.size(), carry.size - carry.used);
        std::copy_n(carry.bytes.begin() + static_cast<std::ptrdiff_t>(carry.used), n, out.begin());
        carry.used += n;
        out = out.subspan(n);
        offset += n;
        if (carry.used < carry.size)
            return true;
        carry = {};
    }
    const std::size_t whole = wholeWords(c, offset, out.size());
    if (whole > 0 && !model.read(addressAt(c, offset), out.first(whole), c.incrementing))
        return false;
    const std::size_t rest = out.size() - whole;
    if (rest == 0)
        return true;
    // The transfer ends inside a word: fetch all of it, deliver the front.
    offset += whole;
    carry.size = std::min(WordSize, c.length - offset);
    if (!model.read(addressAt(c, offset), std::span(carry.bytes).first(carry.size), c.incrementing))
        return false;
    std::copy_n(carry.bytes.begin(), rest, out.begin() + static_cast<std::ptrdiff_t>(whole));
    carry.used = rest;
    return true;
}

std::size_t BlockProtocol::queued() const
{
    std::size_t bytes = 0;
    for (const Transfer& a : answers_)
        bytes += a.total - a.done;
    return bytes;
}

std::optional<std::size_t> BlockProtocol::deliver(std::span<uint8_t> out, FpgaModelInstance& model)
{
    if (!answers_.empty() && answers_.front().total == 0) {
        answers_.pop_front(); // the zero-length packet
        return 0;
    }
    std::size_t delivered = 0;
    while (delivered < out.size() && !answers_.empty() && answers_.front().total != 0) {
        const auto n = deliverFront(out.subspan(delivered), model);
        if (!n)
            return std::nullopt;
        delivered += *n;
    }
    return delivered;
}

void BlockProtocol::holdAnswer()
{
    if (!answers_.empty())
        answers_.front().held = true;
}

std::optional<std::size_t> BlockProtocol::deliverFront(std::span<uint8_t> out, FpgaModelInstance& model)
{
    Transfer& a = answers_.front();
    const std::size_t n = std::min(out.size(), a.total - a.done);
    // Fetched at delivery rather than when the header came: no copy of a
    // 16 MiB answer, and a FIFO is popped only as the host takes the words.
    const std::size_t fromModel = a.done < a.command.length ? std::min<std::size_t>(n, a.command.length - a.done) : 0;
    std::memset(out.data() + fromModel, 0, n - fromModel);
    if (!load(a, out.first(fromModel), model)) {
        answers_.pop_front();
        return std::nullopt;
    }
    a.done += n;
    if (a.done == a.total)
        answers_.pop_front();
    return n;
}

void BlockProtocol::flushOut()
{
    headerReceived_ = 0;
    write_.reset();
}

void BlockProtocol::flushIn()
{
    answers_.clear();
}

void BlockProtocol::clearRecord()
{
    commands_.clear();
    violations_ = 0;
}

} // namespace mvsim::detail
