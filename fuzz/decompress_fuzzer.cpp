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
#include <stdexcept>
#include <string_view>
#include <vector>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <zlib.h>

#include "fpga.h"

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
    const uint32_t announced = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                               uint32_t{data[3]} << 24;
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
