/*
 * Serves a board's vendor requests and bulk transfers from a byte vector. A bulk OUT reaches
 * receive(), which stores a write at once or records a read in pending; the next bulk IN has
 * answer() copy that read out. While configuring is set, bulk OUT data is dropped instead.
 * Accepted transfers first pass through wait(), whose measured sleeps takeMeanWait() averages. The
 * latency and wait totals are atomic, but the memory, pending read and flags are not, so transfers
 * on one board must not overlap.
 */
#include "loopback_device.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace mvbench {

namespace {

constexpr unsigned char InitBRequest = 4;
constexpr unsigned char DoneRequest = 5;

uint32_t loadLittleEndian(const uint8_t* bytes)
{
    // Each byte is widened before its shift, so a high top byte cannot reach an int's sign bit: 00
    // 20 00 40 gives 0x40002000.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The default 50 us timer slack would stretch a 10 us wait five times over.
void tightenTimerSlack()
{
    // Timer slack belongs to a thread, so each waiting thread sets it once; if prctl fails, waits
    // are merely longer.
    thread_local const bool tightened = prctl(PR_SET_TIMERSLACK, 1UL) == 0;
    (void)tightened;
}

} // namespace

LoopbackDevice::LoopbackDevice(std::size_t memorySize) : memory(memorySize)
{
    vendorId = 0x04b4;
    productId = 0x00f1;
}

// A USB round trip blocks the caller without using the CPU; so does this.
void LoopbackDevice::wait() const
{
    const long nanoseconds = latency.load();
    if (nanoseconds == 0)
        return;
    tightenTimerSlack();
    const auto start = std::chrono::steady_clock::now();
    // tv_nsec must stay below one second: 1500000000 ns becomes 1 s and 500000000 ns.
    timespec duration{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
    // A signal ends the sleep early and leaves the remaining time in duration, so the next round
    // sleeps only the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &duration, &duration) != 0) {
    }
    // A sleep lasts longer than asked (wake-up, scheduling): keep what it took.
    waitedNanoseconds.fetch_add(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                                  .count()),
        std::memory_order_relaxed);
    waits.fetch_add(1, std::memory_order_relaxed);
}

double LoopbackDevice::takeMeanWait()
{
    // The two exchanges are not one atomic step, so call this between runs, not during transfers.
    // Three waits totalling 36000 ns give 12000.
    const uint64_t count = waits.exchange(0);
    const uint64_t total = waitedNanoseconds.exchange(0);
    return count ? static_cast<double>(total) / static_cast<double>(count) : 0.0;
}

void LoopbackDevice::vendor(bool in, unsigned char request, unsigned short, unsigned short, void* data, int length)
{
    if (!opened)
        throw std::runtime_error("loopback device not open");
    wait();
    if (request == InitBRequest)
        configuring = true;
    if (request == DoneRequest)
        configuring = false;
    if (in && length > 0)
        std::memset(data, 1, static_cast<std::size_t>(length));
}

void LoopbackDevice::bulk(bool in, int endpoint, void* data, int length)
{
    if (!opened)
        throw std::runtime_error("loopback device not open");
    if (endpoint != (in ? InEndpoint : OutEndpoint) || length < 0)
        throw std::invalid_argument("loopback device: no such endpoint");
    wait();
    auto* bytes = static_cast<uint8_t*>(data);
    if (in)
        answer(bytes, static_cast<std::size_t>(length));
    else if (!configuring)
        receive(bytes, static_cast<std::size_t>(length));
}

uint8_t* LoopbackDevice::at(uint32_t address, std::size_t length)
{
    // Comparing with the space left avoids an overflowing sum; the first test keeps the
    // subtraction from wrapping. In 16777216 bytes, address 16777212 leaves 4, so a length of 8
    // throws.
    if (address > memory.size() || length > memory.size() - address)
        throw std::out_of_range("loopback device: block outside its memory");
    return memory.data() + address;
}

// One transfer holds a whole header packet, and for a write the data after it.
void LoopbackDevice::receive(const uint8_t* bytes, std::size_t length)
{
    if (length < PacketSize)
        throw std::invalid_argument("loopback device: transfer shorter than a header packet");
    const uint32_t control = loadLittleEndian(bytes);
    const uint32_t address = loadLittleEndian(bytes + 4);
    // The low 24 bits are the length, bit 31 marks a write and bit 30 an advancing address:
    // 0xC0002000 writes 8192 bytes to consecutive addresses.
    const std::size_t blockLength = control & 0xFFFFFFu;
    const bool fixed = (control & 0x40000000u) == 0;
    if ((control & 0x80000000u) == 0) {
        // A new read header replaces one not yet answered; its range is checked only in answer().
        pending = {address, blockLength, fixed, true};
        return;
    }
    if (blockLength > length - PacketSize)
        throw std::invalid_argument("loopback device: write shorter than its header says");
    const uint8_t* source = bytes + PacketSize;
    if (!fixed) {
        std::memcpy(at(address, blockLength), source, blockLength);
        return;
    }
    // A fixed address keeps the last whole word written to it.
    if (blockLength >= 4)
        std::memcpy(at(address, 4), source + (blockLength / 4 - 1) * 4, 4);
}

void LoopbackDevice::answer(uint8_t* bytes, std::size_t length)
{
    if (!pending.due)
        throw std::logic_error("loopback device: bulk IN without a read header");
    pending.due = false;
    // Bytes beyond the shorter length stay untouched in the caller's buffer, and a longer read's
    // remainder is not kept for another bulk IN.
    const std::size_t count = std::min(length, pending.length);
    if (!pending.fixed) {
        std::memcpy(bytes, at(pending.address, count), count);
        return;
    }
    // The one word is repeated, cut at the end: a count of 10 copies 4, 4 and 2 bytes.
    const uint8_t* word = at(pending.address, 4);
    for (std::size_t offset = 0; offset < count; offset += 4)
        std::memcpy(bytes + offset, word, std::min<std::size_t>(4, count - offset));
}

} // namespace mvbench
