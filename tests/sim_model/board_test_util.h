// Small helpers that speak to a Board the way the usbfs emulation does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board.h"

namespace mvsim::test {

inline constexpr uint32_t WriteBit = 1u << 31;
inline constexpr uint32_t IncrementBit = 1u << 30;

// Writes an 8192-byte header packet at the front of packet.
inline void putHeader(std::span<uint8_t> packet, uint32_t control, uint32_t address)
{
    std::fill_n(packet.begin(), HeaderPacketSize, uint8_t{0xee}); // bytes after the first 8 are ignored
    for (std::size_t i = 0; i < 4; ++i) {
        packet[i] = static_cast<uint8_t>(control >> (8 * i));
        packet[4 + i] = static_cast<uint8_t>(address >> (8 * i));
    }
}

inline std::vector<uint8_t> header(uint32_t control, uint32_t address)
{
    std::vector<uint8_t> h(HeaderPacketSize);
    putHeader(h, control, address);
    return h;
}

inline std::size_t padded(std::size_t length)
{
    return (length + 8191) / 8192 * 8192;
}

inline std::vector<uint8_t> pattern(std::size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return v;
}

// Header plus data plus fill, as the host streams a write.
inline std::vector<uint8_t> writeCommand(uint32_t address, std::span<const uint8_t> data, bool incrementing = true)
{
    // Made at its full size: growing a header packet by resize() makes GCC 12
    // at -O3 see a copy past its end (a false -Warray-bounds).
    std::vector<uint8_t> out(HeaderPacketSize + padded(data.size()), 0x5a);
    putHeader(out, WriteBit | (incrementing ? IncrementBit : 0) | static_cast<uint32_t>(data.size()), address);
    std::copy(data.begin(), data.end(), out.begin() + HeaderPacketSize);
    return out;
}

inline std::vector<uint8_t> readCommand(uint32_t address, uint32_t length, bool incrementing = true)
{
    return header((incrementing ? IncrementBit : 0) | length, address);
}

inline void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Sends bytes over bulk OUT in pieces of at most piece bytes.
inline void send(Board& board, std::span<const uint8_t> bytes, std::size_t piece = SIZE_MAX)
{
    while (!bytes.empty()) {
        const auto chunk = bytes.first(std::min(piece, bytes.size()));
        std::size_t actual = 0;
        ASSERT_EQ(board.bulkOut(BulkOutEndpoint, chunk, actual), UsbStatus::Ok);
        ASSERT_EQ(actual, chunk.size());
        bytes = bytes.subspan(chunk.size());
    }
}

struct Reply {
    UsbStatus status;
    std::vector<uint8_t> data;
};

// One bulk IN transfer asking for `asked` bytes.
inline Reply bulkIn(Board& board, std::size_t asked)
{
    std::vector<uint8_t> buffer(asked);
    std::size_t actual = 0;
    const UsbStatus status = board.bulkIn(BulkInEndpoint, buffer, actual);
    buffer.resize(actual);
    return {status, buffer};
}

// Collects `total` bytes over bulk IN transfers that end after `piece`
// bytes each.  A transfer ends early only on a short packet, so the cuts come
// from a split fault, and each transfer asks for all that is left, as a
// reading loop does.
inline std::vector<uint8_t> receive(Board& board, std::size_t total, std::size_t piece)
{
    if (piece < total) {
        FaultRule split;
        split.kind = FaultKind::SplitIn;
        split.pieces.assign((total + piece - 1) / piece, piece);
        board.addFault(split);
    }
    std::vector<uint8_t> out;
    while (out.size() < total) {
        const auto r = bulkIn(board, total - out.size());
        EXPECT_EQ(r.status, UsbStatus::Ok);
        if (r.status != UsbStatus::Ok || r.data.empty())
            break;
        append(out, r.data);
    }
    return out;
}

inline Reply controlIn(Board& board, uint8_t requestType, uint8_t request, uint16_t value, uint16_t length,
                       uint16_t index = 0)
{
    std::vector<uint8_t> buffer(length);
    std::size_t actual = 0;
    const UsbStatus status = board.control({requestType, request, value, index, length}, buffer, actual);
    buffer.resize(actual);
    return {status, buffer};
}

inline Reply vendorIn(Board& board, uint8_t request, uint16_t value, uint16_t length, uint16_t index = 0)
{
    return controlIn(board, 0xc0, request, value, length, index);
}

inline UsbStatus vendorOut(Board& board, uint8_t request, uint16_t value, std::vector<uint8_t> data = {},
                           uint16_t index = 0)
{
    std::size_t actual = 0;
    return board.control({0x40, request, value, index, static_cast<uint16_t>(data.size())}, data, actual);
}

inline std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

} // namespace mvsim::test
