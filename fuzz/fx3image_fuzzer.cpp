// Feeds arbitrary bytes to parseFx3Image(): it must either raise one of its two
// texts or return an image whose parts all came from inside the file and whose
// checksum holds.  Anything else (a crash, a sanitizer report, another error)
// is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>

#include "fx3image.h"

namespace {

bool isParserError(std::string_view text)
{
    return text.starts_with("Invalid image. [") || text.starts_with("Invalid image, checksum failed. [");
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkImage(const Fx3Image& image, std::span<const uint8_t> file)
{
    // Signature word, a record header per section and the terminating record
    // with the checksum.
    uint64_t used = 4 + 12;
    uint32_t sum = 0;
    for (const auto& section : image.sections) {
        check(!section.data.empty() && section.data.size() % 4 == 0);
        used += 8 + section.data.size();
        for (std::size_t i = 0; i < section.data.size(); i += 4) {
            uint32_t word = 0;
            for (int b = 3; b >= 0; --b)
                word = word << 8 | section.data[i + b];
            sum += word;
        }
    }
    check(used <= file.size());
    uint32_t stored = 0;
    for (int b = 3; b >= 0; --b)
        stored = stored << 8 | file[used - 4 + b];
    check(stored == sum);
    check(file[0] == 'C' && file[1] == 'Y');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> file(data, size);
    try {
        checkImage(parseFx3Image(file), file);
    } catch (const std::runtime_error& error) {
        check(isParserError(error.what()));
    }
    return 0;
}
