#include "fpga.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <zlib.h>

#include "error.h"
#include "global.h"
#include "log.h"

namespace {

// The configuration port takes each byte with its bit order reversed.
constexpr std::array<uint8_t, 256> bitReversed = [] {
    std::array<uint8_t, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (value & (1u << bit))
                reversed |= static_cast<uint8_t>(0x80u >> bit);
        table[value] = reversed;
    }
    return table;
}();

constexpr const char* decompressFailed = "Failed to decompress FPGA design.";
constexpr const char* sizeMismatch = "Decompressed size not equal to expected size.";

// Deflate emits at most 258 bytes per 2 bits of input (a length-258 match with
// one-bit codes), 1032 bytes per input byte.  The zlib header, trailer and any
// dictionary id only consume input; the slack covers rounding at block edges.
constexpr uint64_t maxExpansion = 1032;
constexpr uint64_t expansionSlack = 1024;

uint64_t maxInflatedSize(uint64_t streamSize)
{
    return streamSize * maxExpansion + expansionSlack;
}

// One zlib inflate state, ended with its owner.
class Inflater {
public:
    Inflater()
    {
        if (inflateInit(&stream_) != Z_OK)
            MV_RAISE(decompressFailed);
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
};

// How far a stream gets: the bytes it produces, counted up to limit, and
// whether it ended as one complete zlib stream with a correct Adler-32 before
// that.  Inflated piece by piece into a small scratch buffer.
struct Reach {
    uint64_t produced = 0;
    bool complete = false;
};

Reach inflatedReach(const uint8_t* data, uInt size, uint64_t limit)
{
    Inflater inflater;
    z_stream& stream = inflater.stream();
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = size;
    std::vector<uint8_t> scratch(64 * 1024);
    Reach reach;
    while (reach.produced < limit) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        reach.produced += scratch.size() - stream.avail_out;
        if (result == Z_STREAM_END) {
            reach.complete = true;
            break;
        }
        // Z_OK with output space left means the input ran out before the end;
        // the next call would only report Z_BUF_ERROR.
        if (result != Z_OK || stream.avail_out != 0)
            break;
    }
    reach.produced = std::min(reach.produced, limit);
    return reach;
}

bool isCompleteStream(const uint8_t* data, uInt size)
{
    return inflatedReach(data, size, std::numeric_limits<uint64_t>::max()).complete;
}

// The little-endian size in front of the zlib stream.
uint32_t readAnnouncedSize(const void* source)
{
    const auto* bytes = static_cast<const uint8_t*>(source);
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

} // namespace

void Fpga::load(const std::string& path)
{
    if (mv::logEnabled(mv::LogKind::Debug))
        mv::logLine(mv::LogKind::Debug, "Read FPGA design from: " + path);
    design = readFile(path);
    std::ranges::transform(design, design.begin(), [](uint8_t byte) { return bitReversed[byte]; });
}

void Fpga::decompress(const void* source, uint32_t size)
{
    const uint32_t expected = announcedSize(source, size);
    design.assign(expected, 0);
    decompressInto(source, size, design.data());
}

uint32_t Fpga::announcedSize(const void* source, uint32_t size)
{
    mv::logLine(mv::LogKind::Debug, "Decompress FPGA design.");
    if (size < 4)
        MV_RAISE(decompressFailed);

    const uint32_t expected = readAnnouncedSize(source);
    const uint8_t* stream = static_cast<const uint8_t*>(source) + 4;
    const uint32_t streamSize = size - 4;

    // A size the stream cannot possibly reach is not allocated (a 20-byte input
    // could otherwise claim 4 GiB).  The stream then ends short of it anyway, so
    // the outcome is the one uncompress() would give with the full buffer:
    // a complete, valid stream is simply too short, anything else is broken.
    if (expected > maxInflatedSize(streamSize)) {
        if (isCompleteStream(stream, streamSize))
            MV_RAISE(sizeMismatch);
        MV_RAISE(decompressFailed);
    }
    // Callers hold the design size in an int and refuse 2^31 bytes or more
    // with this conversion error after unpacking; refusing it here, before the
    // allocation, gives the same text without the 2 GiB buffer.
    if (expected > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        throw boost::numeric::positive_overflow();
    // Within deflate's ratio a 2 MB input may still announce 2 GiB: the bytes
    // are allocated only once the stream has produced them, so that memory
    // follows the bytes a stream really gives.  One that stops short gets the
    // text uncompress() would give with the full buffer.
    const Reach reach = inflatedReach(stream, streamSize, expected);
    if (reach.produced < expected)
        MV_RAISE(reach.complete ? sizeMismatch : decompressFailed);
    return expected;
}

void Fpga::decompressInto(const void* source, uint32_t size, uint8_t* target)
{
    const uint32_t expected = readAnnouncedSize(source);
    uLongf produced = expected;
    // An announced size of 0 is left to uncompress(), which then inflates into
    // a one-byte buffer of its own: a stream of at most one byte gives an empty
    // design, a longer one the failure text.
    if (uncompress(target, &produced, static_cast<const uint8_t*>(source) + 4, size - 4) != Z_OK)
        MV_RAISE(decompressFailed);
    if (produced != expected)
        MV_RAISE(sizeMismatch);
}
