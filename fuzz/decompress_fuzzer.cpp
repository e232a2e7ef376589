// Feeds arbitrary bytes to Fpga::decompress() and compares the outcome with
// plain zlib's uncompress() given a buffer of the announced size: the same
// bytes, or the same refusal ("Failed to decompress FPGA design." where zlib
// fails, "Decompressed size not equal to expected size." where zlib produces
// another length).  The conversion error for 2^31 bytes or more is accepted
// only for such a size.  Anything else (a crash, a sanitizer report, another
// error, other bytes) is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <zlib.h>

#include "fpga.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// The library's log level lives in morvane.cpp, which this target does not
// build; 0 keeps the debug line of every call off the fuzzer's output.
int LogLevel = 0;

namespace {

enum class Outcome { Design, Failed, SizeMismatch, TooLarge };

struct Reference {
    Outcome outcome;
    std::vector<uint8_t> design;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

uint32_t littleEndian32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void storeLittleEndian32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// zlib documents deflate's greatest expansion as 1032 to 1; a buffer of this
// size holds all any stream of streamSize bytes can produce, so uncompress()
// into it answers as it would into a buffer of any larger announced size.
uint64_t zlibOutputBound(uint64_t streamSize)
{
    return streamSize * 1100 + 4096;
}

Reference zlibReference(uint32_t announced, const uint8_t* stream, uLong streamSize)
{
    const uLongf capacity = static_cast<uLongf>(std::min<uint64_t>(announced, zlibOutputBound(streamSize)));
    // No zeroing: uncompress() writes what it reports and nothing else is read.
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(std::max<uLongf>(capacity, 1));
    uLongf produced = capacity;
    const int result = uncompress(buffer.get(), &produced, stream, streamSize);
    if (result != Z_OK) {
        // A full capped buffer would leave the answer to a larger one open;
        // the bound above says it cannot happen.
        check(capacity == announced || result != Z_BUF_ERROR);
        return {Outcome::Failed, {}};
    }
    if (produced != announced)
        return {Outcome::SizeMismatch, {}};
    return {Outcome::Design, std::vector<uint8_t>(buffer.get(), buffer.get() + produced)};
}

Outcome outcomeOfText(std::string_view text)
{
    if (text.starts_with("Failed to decompress FPGA design. ["))
        return Outcome::Failed;
    if (text.starts_with("Decompressed size not equal to expected size. ["))
        return Outcome::SizeMismatch;
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The library takes the size as 32 bits; far larger inputs are not the
    // subject here.
    if (size > (1u << 24))
        return 0;
    Fpga fpga;
    Outcome outcome = Outcome::Design;
    try {
        fpga.decompress(data, static_cast<uint32_t>(size));
    } catch (const std::runtime_error& error) {
        outcome = outcomeOfText(error.what());
    } catch (const boost::numeric::positive_overflow&) {
        outcome = Outcome::TooLarge;
    }

    if (size < 4) {
        check(outcome == Outcome::Failed);
        return 0;
    }
    const uint32_t announced = littleEndian32(data);
    if (outcome == Outcome::TooLarge) {
        check(announced > 0x7FFFFFFFu);
        return 0;
    }
    const Reference reference = zlibReference(announced, data + 4, static_cast<uLong>(size - 4));
    check(outcome == reference.outcome);
    if (outcome == Outcome::Design)
        check(fpga.design == reference.design);
    return 0;
}

// zlib is not instrumented, so byte mutations alone seldom give a valid stream
// again.  Every other mutation therefore unpacks the design (or takes the bytes
// as one), mutates that, packs it anew at a random level and announces its
// size, now and then one off or any size at all.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 2 == 0 || maxSize < 16)
        return LLVMFuzzerMutate(data, size, maxSize);

    std::vector<uint8_t> design(maxSize * 8);
    uLongf designSize = design.size();
    const bool packed = size >= 4 && uncompress(design.data(), &designSize, data + 4, size - 4) == Z_OK;
    if (!packed) {
        designSize = std::min<size_t>(size, design.size());
        std::copy_n(data, designSize, design.begin());
    }
    designSize = LLVMFuzzerMutate(design.data(), designSize, design.size());

    uLongf streamSize = maxSize - 4;
    if (compress2(data + 4, &streamSize, design.data(), designSize, static_cast<int>(random() % 10)) != Z_OK)
        return LLVMFuzzerMutate(data, size, maxSize);
    uint32_t announced = static_cast<uint32_t>(designSize);
    switch (random() % 8) {
    case 0: announced += 1; break;
    case 1: announced -= 1; break;
    case 2: announced = static_cast<uint32_t>(random()) << 1 ^ static_cast<uint32_t>(random()); break;
    default: break;
    }
    storeLittleEndian32(data, announced);
    return 4 + streamSize;
}
