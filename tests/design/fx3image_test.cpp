// parseFx3Image(): FX3 boot image files written by a small image writer.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "fx3image.h"

namespace {

// raisesWith() looks for the message followed by " [", so the two texts can't stand in for each
// other: a checksum failure reported as a plain "Invalid image." fails its case, and the reverse.
const std::string invalid = "Invalid image.";
const std::string checksumFailed = "Invalid image, checksum failed.";

// Writes images word by word and keeps the checksum of the data words.
class ImageWriter {
public:
    // The four header bytes put the first section at offset 4. The last two are option bytes,
    // which the parser ignores.
    ImageWriter() : bytes_{'C', 'Y', 0x1C, 0xB0} {}

    ImageWriter& word(uint32_t value)
    {
        // Lowest byte first, whatever the host's byte order: 0x12345678 is written as 78 56 34 12.
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    ImageWriter& section(uint32_t address, const std::vector<uint32_t>& data)
    {
        // The length field counts 32-bit words, not bytes: {1, 2, 3} is written as 3 and takes 12
        // bytes after the address.
        word(static_cast<uint32_t>(data.size())).word(address);
        for (uint32_t value : data) {
            word(value);
            // Only data words enter the sum, not lengths or addresses. Unsigned arithmetic wraps
            // it modulo 2^32.
            sum_ += value;
        }
        return *this;
    }
    // The terminating record and the checksum of all data so far.
    ImageWriter& end(uint32_t entry) { return word(0).word(entry).word(sum_); }
    // Takes the checksum from the caller, for a wrong value or one worked out by hand. The leading
    // zero is the section length that ends the list.
    ImageWriter& end(uint32_t entry, uint32_t checksum) { return word(0).word(entry).word(checksum); }
    ImageWriter& raw(std::vector<uint8_t> extra)
    {
        bytes_.insert(bytes_.end(), extra.begin(), extra.end());
        return *this;
    }
    ImageWriter& signature(uint8_t first, uint8_t second)
    {
        bytes_[0] = first;
        bytes_[1] = second;
        return *this;
    }
    // The size counts from the start of the file, header included. It must not exceed the current
    // size, or resize() would pad with zeros instead of cutting.
    ImageWriter& cut(std::size_t size)
    {
        bytes_.resize(size);
        return *this;
    }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t sum_ = 0;
};

// Parsed section data is bytes in file order, so the expected words are spread out the same way
// before they are compared.
std::vector<uint8_t> littleEndian(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    for (uint32_t value : words)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    return out;
}

struct Expected {
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> sections;
    uint32_t entry;
};

void expectImage(const std::vector<uint8_t>& file, const Expected& expected)
{
    const Fx3Image image = parseFx3Image(file);
    EXPECT_EQ(image.entryAddress, expected.entry);
    // ASSERT leaves this function on a count mismatch, so the loop never indexes past
    // image.sections. The caller still goes on to its next case.
    ASSERT_EQ(image.sections.size(), expected.sections.size());
    for (std::size_t i = 0; i < expected.sections.size(); ++i) {
        EXPECT_EQ(image.sections[i].address, expected.sections[i].first);
        EXPECT_EQ(image.sections[i].data, littleEndian(expected.sections[i].second));
    }
}

} // namespace

TEST(Fx3Image, RefusesMalformedFiles)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string message;
    };
    // Without sections the zero length is at offset 4, the entry address at 8 and the checksum at
    // 12. So cut(11) ends inside the entry address, cut(12) right after it, and cut(15) one byte
    // short of a whole image. In the checksum case the data adds up to 3, but 4 is written.
    const Case cases[] = {
        {"empty file", {}, invalid},
        {"3-byte file", {'C', 'Y', 0}, invalid},
        {"first signature byte", ImageWriter().signature('X', 'Y').end(0).bytes(), invalid},
        {"second signature byte", ImageWriter().signature('C', 'X').end(0).bytes(), invalid},
        {"11 bytes", ImageWriter().end(0).cut(11).bytes(), invalid},
        {"checksum mismatch", ImageWriter().section(0x100, {1, 2}).end(0, 4).bytes(), checksumFailed},
        {"length past the end", ImageWriter().section(0x100, {1, 2, 3}).cut(4 + 8 + 8).bytes(), invalid},
        // 4 * 0x40000001 wraps to 4 in 32 bits; the word after it would fit.
        {"length 0x40000001", ImageWriter().word(0x40000001).word(0).word(0).end(0).bytes(), invalid},
        {"length 0xFFFFFFFF", ImageWriter().word(0xFFFFFFFF).word(0).end(0).bytes(), invalid},
        {"ends after a section", ImageWriter().section(0x100, {1}).bytes(), invalid},
        {"ends in the terminating record", ImageWriter().section(0x100, {1}).end(0).cut(4 + 12 + 6).bytes(),
         invalid},
        {"ends after the entry address", ImageWriter().end(0x12345678).cut(12).bytes(), invalid},
        {"ends in the checksum", ImageWriter().end(0x12345678).cut(15).bytes(), invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(raisesWith([&] { parseFx3Image(c.file); }, c.message));
    }
}

TEST(Fx3Image, ParsesValidImages)
{
    // Below index 256 the four bytes of a word are equal. From there the product is cut to 32 bits
    // and they differ: word 256 is 0x01010100.
    std::vector<uint32_t> big(1025);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint32_t>(i * 0x01010101u);

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        Expected expected;
    };
    // The wrapping checksums are literals, so they don't rely on the writer's own sum: 1 +
    // 0xFFFFFFFF gives 0, and 0xFFFFFFFF + 2 gives 1. The two sections have descending addresses,
    // so a parser that sorted them would fail.
    const Case cases[] = {
        {"minimal 16 bytes", ImageWriter().end(0x12345678).bytes(), {{}, 0x12345678}},
        {"checksum wraps to 0", ImageWriter().section(0x10, {1, 0xFFFFFFFF}).end(1, 0).bytes(),
         {{{0x10, {1, 0xFFFFFFFF}}}, 1}},
        {"checksum wraps to 1", ImageWriter().section(0x10, {0xFFFFFFFF, 2}).end(1, 1).bytes(),
         {{{0x10, {0xFFFFFFFF, 2}}}, 1}},
        {"1025-word section", ImageWriter().section(0x40000000, big).end(0x40000000).bytes(),
         {{{0x40000000, big}}, 0x40000000}},
        {"two sections in file order",
         ImageWriter().section(0x2000, {0xA1B2C3D4}).section(0x1000, {5, 6}).end(0x1000).bytes(),
         {{{0x2000, {0xA1B2C3D4}}, {0x1000, {5, 6}}}, 0x1000}},
        {"bytes after the checksum", ImageWriter().section(0, {9}).end(3).raw({1, 2, 3, 4, 5}).bytes(),
         {{{0, {9}}}, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectImage(c.file, c.expected);
    }
    // Four header bytes and three words. The offsets cut in RefusesMalformedFiles rest on this
    // size.
    EXPECT_EQ(ImageWriter().end(0).bytes().size(), 16u);
}

TEST(Fx3Image, IgnoresTheOptionsBytes)
{
    auto file = ImageWriter().end(0xCAFE).bytes();
    // The checksum covers data words only, so changing these bytes needs no new one.
    file[2] = 0xFF;
    file[3] = 0x00;
    EXPECT_EQ(parseFx3Image(file).entryAddress, 0xCAFEu);
}
