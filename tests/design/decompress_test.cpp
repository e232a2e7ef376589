// Fpga::decompress(): the 4-byte size header, the zlib stream, and refusing
// hostile sizes without allocating them.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include "error_text.h"
#include "fpga.h"
#include "morvane.h"

namespace {

const std::string failed = "Failed to decompress FPGA design.";
const std::string mismatch = "Decompressed size not equal to expected size.";

// Data that compresses somewhat, like a real design.
std::vector<uint8_t> sampleDesign(std::size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = (i % 7 == 0) ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>(i / 64);
    }
    return data;
}

std::vector<uint8_t> zlibStream(const std::vector<uint8_t>& raw, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, raw.data(), raw.size(), level), Z_OK);
    stream.resize(size);
    return stream;
}

// front, then rest, in a vector made at its full size: growing a short vector
// by insert() makes GCC 12 see a copy past its end (a false -Warray-bounds).
std::vector<uint8_t> joined(std::initializer_list<uint8_t> front, const std::vector<uint8_t>& rest)
{
    std::vector<uint8_t> out(front.size() + rest.size());
    std::copy(rest.begin(), rest.end(), std::copy(front.begin(), front.end(), out.begin()));
    return out;
}

// The packed form: the little-endian size, then the stream.
std::vector<uint8_t> packed(uint32_t announced, const std::vector<uint8_t>& stream)
{
    return joined({static_cast<uint8_t>(announced), static_cast<uint8_t>(announced >> 8),
                   static_cast<uint8_t>(announced >> 16), static_cast<uint8_t>(announced >> 24)},
                  stream);
}

std::vector<uint8_t> packed(const std::vector<uint8_t>& raw)
{
    return packed(static_cast<uint32_t>(raw.size()), zlibStream(raw));
}

void decompress(Fpga& fpga, const std::vector<uint8_t>& input)
{
    fpga.decompress(input.data(), static_cast<uint32_t>(input.size()));
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct HostileCase {
    const char* name;
    std::vector<uint8_t> input;
    std::string message;
};

// Each input gets its text, and peak memory does not grow by what it announces.
void expectRefusedInSmallMemory(std::span<const HostileCase> cases)
{
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fpga fpga;
        const long before = peakRssKiB();
        EXPECT_TRUE(raisesWith([&] { decompress(fpga, c.input); }, c.message));
        EXPECT_LT(peakRssKiB() - before, 64 * 1024);
        EXPECT_TRUE(fpga.design.empty());
    }
}

} // namespace

TEST(Decompress, RoundTripsOneMebibyteFromUnalignedSource)
{
    const auto raw = sampleDesign(1 << 20);
    const auto input = packed(raw);
    // One byte in front, so the size header is read from an odd address.
    const auto shifted = joined({0xEE}, input);
    Fpga fpga;
    fpga.decompress(shifted.data() + 1, static_cast<uint32_t>(input.size()));
    EXPECT_EQ(fpga.design, raw);
}

TEST(Decompress, IgnoresBytesAfterTheStream)
{
    const auto raw = sampleDesign(1000);
    auto input = packed(raw);
    input.insert(input.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    Fpga fpga;
    decompress(fpga, input);
    EXPECT_EQ(fpga.design, raw);
}

TEST(Decompress, ReusesTheStorageOfALongerDesign)
{
    Fpga fpga;
    fpga.design.assign(1 << 16, 0x55);
    const uint8_t* storage = fpga.design.data();
    const auto raw = sampleDesign(1000);
    decompress(fpga, packed(raw));
    EXPECT_EQ(fpga.design, raw);
    EXPECT_EQ(fpga.design.data(), storage);
}

TEST(Decompress, WritesDebugLine)
{
    const int savedLevel = LogLevel;
    LogLevel = 3;
    ::testing::internal::CaptureStdout();
    Fpga fpga;
    decompress(fpga, packed({1, 2, 3}));
    const std::string output = ::testing::internal::GetCapturedStdout();
    LogLevel = savedLevel;
    EXPECT_EQ(output, "DBG: Decompress FPGA design.\n");
}

TEST(Decompress, RefusesBrokenInput)
{
    const auto raw = sampleDesign(5000);
    const auto stream = zlibStream(raw);
    const auto size = static_cast<uint32_t>(raw.size());
    auto badAdler = stream;
    badAdler.back() ^= 0x01;
    const std::vector<uint8_t> truncated(stream.begin(), stream.end() - 10);

    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        std::string message;
    };
    const Case cases[] = {
        {"size too big", packed(size + 1, stream), mismatch},
        {"size too small", packed(size - 1, stream), failed},
        {"corrupt Adler-32", packed(size, badAdler), failed},
        {"truncated stream", packed(size, truncated), failed},
        {"header only", packed(size, {}), failed},
        {"not zlib", packed(size, {0x12, 0x34, 0x56, 0x78, 0x9A}), failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fpga fpga;
        EXPECT_TRUE(raisesWith([&] { decompress(fpga, c.input); }, c.message));
    }
}

TEST(Decompress, RefusesInputShorterThanTheHeader)
{
    // Each length is given exactly as allocated, so reading past it is seen
    // by sanitizers.
    for (uint32_t size = 0; size < 4; ++size) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> input(size, 0xFF);
        Fpga fpga;
        EXPECT_TRUE(raisesWith([&] { fpga.decompress(input.data(), size); }, failed));
    }
}

// An announced size of 0 leaves the outcome to uncompress(), which inflates
// into a one-byte buffer of its own when the destination is empty: a stream of
// up to one byte gives an empty design, a longer one the failure text.
TEST(Decompress, ZeroAnnouncedSize)
{
    struct Case {
        std::size_t streamBytes;
        bool accepted;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{1000, false}}) {
        SCOPED_TRACE(c.streamBytes);
        Fpga fpga;
        fpga.design = {1, 2, 3};
        const auto input = packed(0, zlibStream(sampleDesign(c.streamBytes)));
        if (c.accepted) {
            decompress(fpga, input);
            EXPECT_TRUE(fpga.design.empty());
        } else {
            EXPECT_TRUE(raisesWith([&] { decompress(fpga, input); }, failed));
        }
    }
}

// The strongest compression of zeros comes near deflate's limit and must still
// take the normal path.
TEST(Decompress, MaximallyCompressedDesignIsNotMistakenForHostile)
{
    const std::vector<uint8_t> zeros(16 << 20, 0);
    const auto stream = zlibStream(zeros, Z_BEST_COMPRESSION);
    ASSERT_GT(zeros.size() / stream.size(), 1000u);
    Fpga fpga;
    decompress(fpga, packed(static_cast<uint32_t>(zeros.size()), stream));
    EXPECT_EQ(fpga.design, zeros);
}

// Sizes the stream cannot reach are never allocated, yet give the texts a full
// buffer would give; peak memory stays small.
TEST(Decompress, HostileSizesKeepMemorySmall)
{
    const auto small = zlibStream({'F', 'P', 'G', 'A', 'b', 'i', 't', 's'});
    auto smallBadAdler = small;
    smallBadAdler.back() ^= 0x80;
    // Many chunks of output from a small input.
    const auto bomb = zlibStream(std::vector<uint8_t>(8 << 20, 0), Z_BEST_COMPRESSION);
    auto bombTruncated = bomb;
    bombTruncated.resize(bomb.size() / 2);

    const HostileCase cases[] = {
        {"valid 4 GiB", packed(0xFFFFFFFFu, small), mismatch},
        {"valid 1 GiB", packed(0x40000000u, small), mismatch},
        {"bad Adler-32 4 GiB", packed(0xFFFFFFFFu, smallBadAdler), failed},
        {"truncated 4 GiB", packed(0xFFFFFFFFu, {small.begin(), small.end() - 3}), failed},
        {"garbage 2 GiB", packed(0x80000000u, {0x78, 0x9C, 0xFF, 0xFF, 0xFF}), failed},
        {"valid bomb 4 GiB", packed(0xFFFFFFFFu, bomb), mismatch},
        {"truncated bomb 4 GiB", packed(0xFFFFFFFFu, bombTruncated), failed},
    };
    ASSERT_EQ(cases[0].input.size(), 20u);
    expectRefusedInSmallMemory(cases);
}

// A size below 2^31 that deflate's ratio allows for the input (a 2 MB input
// may announce 2 GiB) is allocated only once the stream has produced it: a
// stream that ends or breaks sooner keeps memory at the bytes it produced.
TEST(Decompress, AnnouncedSizeIsAllocatedOnlyOnceProduced)
{
    std::vector<uint8_t> noise(2 << 20);
    uint32_t state = 7;
    for (auto& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 23);
    }
    const auto stream = zlibStream(noise);
    ASSERT_GT(stream.size() * 1032, 0x7FFFFFF0u) << "the announced size must be within deflate's ratio";
    const std::vector<uint8_t> truncated(stream.begin(), stream.end() - 1000);
    const HostileCase cases[] = {
        {"complete, shorter", packed(0x7FFFFFF0u, stream), mismatch},
        {"truncated", packed(0x7FFFFFF0u, truncated), failed},
    };
    expectRefusedInSmallMemory(cases);
}

// A size of 2^31 or more that the input could reach is refused before
// allocating, with the conversion error callers raise for such a design.
TEST(Decompress, ProducibleSizeOf2GiBIsRefusedAsOverflow)
{
    const std::vector<uint8_t> filler(2'200'000, 0);
    const auto input = packed(0x80000000u, filler);
    Fpga fpga;
    const long before = peakRssKiB();
    try {
        decompress(fpga, input);
        ADD_FAILURE() << "raised nothing";
    } catch (const boost::numeric::positive_overflow& error) {
        EXPECT_STREQ(error.what(), "bad numeric conversion: positive overflow");
    }
    EXPECT_LT(peakRssKiB() - before, 64 * 1024);
    EXPECT_TRUE(fpga.design.empty());
}
