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
            receiveHeader(bytes, model);
        else if (!receiveWriteData(bytes, model))
            return false;
    }
    return true;
}

void BlockProtocol::receiveHeader(std::span<const uint8_t>& bytes, FpgaModelInstance& model)
{
    if (headerReceived_ == 0 && !answers_.empty()) {
        // A header while the last answer is unread: the host moved on, so the
        // answer is stale (see the header).  Counted, so tests can prove pairs
        // never interleave.
        ++violations_;
        if (!answers_.front().held)
            model.dropRead(); // what the model fetched for it goes with it
        droppedAnswer_ = droppedAnswer_ || std::erase_if(answers_, [](const Transfer& a) { return !a.held; }) > 0;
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
        decodeHeader(model);
    }
}

void BlockProtocol::decodeHeader(FpgaModelInstance& model)
{
    BlockCommand c{};
    c.control = le32(head_.data());
    c.address = le32(head_.data() + 4);
    c.length = c.control & LengthMask;
    c.write = (c.control & WriteBit) != 0;
    c.incrementing = (c.control & IncrementBit) != 0;
    commands_.push(c);

    const std::size_t total = (std::size_t(c.length) + DataUnit - 1) / DataUnit * DataUnit;
    ++phases_;
    model.beginPhase(c.address, c.length, c.write, c.incrementing);
    if (c.write) {
        if (total != 0)
            write_ = Transfer{c, total, 0, phases_};
        return;
    }
    // A read of 0 bytes is answered too, with one zero-length packet, so the
    // host's empty IN transfer completes instead of waiting out its time-out.
    answers_.push_back(Transfer{c, total, 0, phases_});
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
        if (!model.write(addressAt(c, offset - carry.size), std::span(carry.bytes).first(carry.size), c.incrementing,
                         write.phase))
            return false;
        carry = {};
    }
    const std::size_t whole = wholeWords(c, offset, bytes.size());
    if (whole > 0 && !model.write(addressAt(c, offset), bytes.first(whole), c.incrementing, write.phase))
        return false;
    carry.size = bytes.size() - whole;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end(), carry.bytes.begin());
    return true;
}

// Read answer bytes [answer.done, answer.done + out.size()), all below L:
// first the rest of a word fetched before, then one model read of whole
// words (the last word of L may be short).  Nothing changes unless Done.
Outcome BlockProtocol::load(Transfer& answer, std::span<uint8_t> out, FpgaModelInstance& model)
{
    const BlockCommand& c = answer.command;
    Carry& carry = answer.carry;
    const std::size_t fromCarry = std::min(out.size(), carry.size - carry.used);
    const std::size_t rest = out.size() - fromCarry;
    const std::size_t offset = answer.done + fromCarry;
    const std::size_t asked = std::min((rest + WordSize - 1) / WordSize * WordSize, c.length - offset);
    std::span<uint8_t> target = out.subspan(fromCarry);
    if (asked > rest) {
        fetched_.resize(asked);
        target = fetched_;
    }
    if (rest > 0) {
        const Outcome outcome = model.read(addressAt(c, offset), target.first(asked), c.incrementing);
        if (outcome != Outcome::Done)
            return outcome;
    }
    std::copy_n(carry.bytes.begin() + static_cast<std::ptrdiff_t>(carry.used), fromCarry, out.begin());
    carry.used += fromCarry;
    if (asked > rest) {
        // The transfer ends inside a word: deliver its front, keep the rest.
        std::copy_n(fetched_.begin(), rest, out.begin() + static_cast<std::ptrdiff_t>(fromCarry));
        const std::size_t wordStart = rest / WordSize * WordSize;
        carry = {};
        carry.size = asked - wordStart;
        std::copy_n(fetched_.begin() + static_cast<std::ptrdiff_t>(wordStart), carry.size, carry.bytes.begin());
        carry.used = rest - wordStart;
    } else if (carry.used == carry.size) {
        carry = {};
    }
    return Outcome::Done;
}

std::size_t BlockProtocol::queued() const
{
    std::size_t bytes = 0;
    for (const Transfer& a : answers_)
        bytes += a.total - a.done;
    return bytes;
}

Outcome BlockProtocol::deliver(std::span<uint8_t> out, FpgaModelInstance& model, std::size_t& delivered)
{
    delivered = 0;
    while (delivered < out.size() && !answers_.empty() && answers_.front().total != 0) {
        std::size_t n = 0;
        const Outcome outcome = deliverFront(out.subspan(delivered), model, n);
        delivered += n;
        if (outcome != Outcome::Done)
            return outcome;
    }
    return Outcome::Done;
}

bool BlockProtocol::takeZeroLengthPacket()
{
    if (answers_.empty() || answers_.front().total != 0)
        return false;
    answers_.pop_front();
    return true;
}

void BlockProtocol::holdAnswer()
{
    if (!answers_.empty())
        answers_.front().held = true;
}

Outcome BlockProtocol::deliverFront(std::span<uint8_t> out, FpgaModelInstance& model, std::size_t& delivered)
{
    Transfer& a = answers_.front();
    const std::size_t n = std::min(out.size(), a.total - a.done);
    // Fetched at delivery rather than when the header came: no copy of a
    // 16 MiB answer, and a FIFO is popped only as the host takes the words.
    const std::size_t fromModel = a.done < a.command.length ? std::min<std::size_t>(n, a.command.length - a.done) : 0;
    const Outcome outcome = load(a, out.first(fromModel), model);
    if (outcome == Outcome::Failed)
        answers_.pop_front();
    if (outcome != Outcome::Done)
        return outcome;
    std::memset(out.data() + fromModel, 0, n - fromModel);
    a.done += n;
    if (a.done == a.total)
        answers_.pop_front();
    delivered = n;
    return Outcome::Done;
}

void BlockProtocol::flushOut()
{
    headerReceived_ = 0;
    write_.reset();
}

void BlockProtocol::flushIn(FpgaModelInstance& model)
{
    answers_.clear();
    model.dropRead();
}

void BlockProtocol::clearRecord()
{
    commands_.clear();
    violations_ = 0;
}

} // namespace mvsim::detail
