// FX3 firmware download into a board whose FX3 runs its boot loader, through
// the exported classes.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "board_test.h"
#include "boot_image.h"
#include "fx3device.h"
#include "libusb10.h"

namespace {

// Builds boot images in memory, stores each in a temporary file, has Fx3Device load it into a
// simulated board that runs its boot loader, and judges the outcome by the control requests the
// board recorded. The fixture opens the boot-loader device and clears the record, so a test sees
// the traffic of its own download. download() turns success or an exception into a string, and
// outRequests() reduces the record to address halves and lengths, compared as whole lists. An
// image refused early must leave the record empty; one refused midway must leave the board without
// a start address.
struct Write {
    uint16_t value, index;
    std::size_t length;
    bool operator==(const Write&) const = default;
};

class Firmware : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        addBoard(mvsim::BoardConfig::bootloaderBoard());
        UsbDevice::init();
        for (const auto& device : UsbDevice::enumerate())
            if (device->vendorId == mvsim::DefaultVendorId && device->productId == mvsim::BootloaderProductId)
                bootLoader = device;
        // Ends the set-up here if enumeration did not find the boot loader, before the null
        // pointer is used below.
        ASSERT_TRUE(bootLoader);
        bootLoader->open();
        fx3 = std::make_unique<Fx3Device>(bootLoader);
        // Opening the device may itself cause traffic; dropping it lets the tests demand an empty
        // or exact record.
        board(0).clearRecord();
    }
    // The device objects go before deInit() shuts the USB layer down. Removing the path is no
    // error when a test wrote no file.
    void TearDown() override
    {
        fx3.reset();
        bootLoader.reset();
        UsbDevice::deInit();
        std::filesystem::remove(path);
        BoardTest::TearDown();
    }

    // Loads the image; "" or the error's message.
    std::string download(const std::vector<uint8_t>& image)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the loader opens it. Each call truncates the image of the one before.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
        try {
            fx3->downloadFx3Firmware(path.string());
            return "";
        } catch (const std::exception& e) {
            const std::string text = e.what();
            // Cuts the source position from the end: "Invalid image. [file:12]" gives "Invalid
            // image.". Without a " [" rfind returns npos and the text stays whole.
            return text.substr(0, text.rfind(" ["));
        }
    }

    // The boot-loader requests the board saw: writes (out, with data) and starts (out, no data).
    std::vector<Write> outRequests()
    {
        std::vector<Write> out;
        // Read-backs use the same request 0xA0 with type 0xC0, so the type alone keeps them out of
        // the list.
        for (const auto& e : completed(board(0).events(), mvsim::Event::Kind::Control))
            if (e.setup.requestType == 0x40 && e.setup.request == 0xA0)
                out.push_back({e.setup.value, e.setup.index, e.setup.length});
        return out;
    }

    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("morvane-fw-" + std::to_string(::getpid()) + ".img");
    std::shared_ptr<UsbDevice> bootLoader;
    std::unique_ptr<Fx3Device> fx3;
};

TEST_F(Firmware, BadImagesSendNothing)
{
    struct Case {
        std::vector<uint8_t> image;
        const char* expected;
    };
    auto checksumWrong = ImageWriter().finish(0x12345678);
    checksumWrong.back() ^= 1;
    auto endsAfterEntry = ImageWriter().finish(0x100);
    // Removes the checksum word, so the image stops right after its entry address.
    endsAfterEntry.resize(endsAfterEntry.size() - 4);
    auto runsPastEnd = ImageWriter().section(0x100, words(4, 1)).finish(0);
    // Byte 4 is the low byte of the first section's word count, little-endian, so the count 4
    // becomes 200.
    runsPastEnd[4] = 200; // 200 words announced
    auto hugeLength = ImageWriter().section(0x100, words(1, 1)).finish(0);
    // Times four this is 0x100000004 bytes, which 32-bit arithmetic cuts to 4, just the size of
    // the one word present. Only a check that does not overflow refuses it.
    hugeLength[4] = 0x01, hugeLength[5] = 0, hugeLength[6] = 0, hugeLength[7] = 0x40; // 0x40000001 words
    const Case cases[] = {
        {{'C', 'Y', 0}, "Invalid image."},
        {{'C', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Invalid image."},
        {{'D', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Invalid image."},
        {checksumWrong, "Invalid image, checksum failed."},
        {endsAfterEntry, "Invalid image."},
        {runsPastEnd, "Invalid image."},
        {hugeLength, "Invalid image."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(download(c.image), c.expected);
        // The record is not cleared between cases, so a request sent by an earlier image would
        // show here too.
        EXPECT_TRUE(board(0).events().empty());
    }
    EXPECT_EQ(download({}), "Invalid image.");
    try {
        fx3->downloadFx3Firmware("no/such/image.img");
        ADD_FAILURE() << "a missing file loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Can't open file: no/such/image.img [")) << e.what();
    }
    EXPECT_TRUE(board(0).events().empty());
}

TEST_F(Firmware, MinimalImageOnlyStarts)
{
    auto image = ImageWriter().finish(0x12345678);
    image.insert(image.end(), {1, 2, 3}); // bytes after the checksum are ignored
    EXPECT_EQ(download(image), "");
    // The address travels in two halves, the low 16 bits in value and the high 16 in index:
    // 0x12345678 becomes 0x5678 and 0x1234. Length 0 makes the request a start instead of a write.
    EXPECT_EQ(outRequests(), (std::vector<Write>{{0x5678, 0x1234, 0}}));
    EXPECT_EQ(board(0).startAddress(), 0x12345678u);
}

// Each image on a boot loader of its own: a started one leaves the bus, as a
// real FX3 does, so a second download on it would race its departure.
class FirmwareChecksum : public Firmware, public testing::WithParamInterface<std::vector<uint32_t>> {};

TEST_P(FirmwareChecksum, Wraps)
{
    EXPECT_EQ(download(ImageWriter().section(0x40, GetParam()).finish(0x40)), "");
}

INSTANTIATE_TEST_SUITE_P(Firmware, FirmwareChecksum,
                         testing::Values(std::vector<uint32_t>{1, 0xFFFFFFFF}, std::vector<uint32_t>{0xFFFFFFFF, 2}));

TEST_F(Firmware, SectionsAreWrittenInChunksInFileOrder)
{
    const auto a = words(1025, 1);  // 4096 + 4 bytes
    const auto b = words(2048, 2);  // 8192 bytes across a 64 KiB boundary
    EXPECT_EQ(download(ImageWriter().section(0x40003000, a).section(0x4000F000, b).finish(0x40003000)), "");
    // Each chunk's address is the section's plus 4096 per chunk before it. 0x4000F000 + 0x1000 is
    // 0x40010000, so value falls to 0 and index must rise to 0x4001. The last entry is the start.
    EXPECT_EQ(outRequests(), (std::vector<Write>{{0x3000, 0x4000, 4096},
                                                 {0x4000, 0x4000, 4},
                                                 {0xF000, 0x4000, 4096},
                                                 {0x0000, 0x4001, 4096},
                                                 {0x3000, 0x4000, 0}}));
    const auto ram = board(0).bootRam(0x4000F000, 8192);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), reinterpret_cast<const uint8_t*>(b.data())));
    // Every write is followed by its read-back.
    std::vector<uint8_t> directions;
    for (const auto& e : completed(board(0).events(), mvsim::Event::Kind::Control))
        directions.push_back(e.setup.requestType);
    // Four write and read-back pairs, then the start, which has no read-back.
    EXPECT_EQ(directions, (std::vector<uint8_t>{0x40, 0xC0, 0x40, 0xC0, 0x40, 0xC0, 0x40, 0xC0, 0x40}));
    EXPECT_EQ(board(0).startAddress(), 0x40003000u);
}

TEST_F(Firmware, ReadBackMismatchStopsTheDownload)
{
    mvsim::FaultRule rule;
    rule.op = mvsim::FaultOp::Control;
    rule.request = 0xA0;
    rule.nth = 1; // the first read-back
    rule.kind = mvsim::FaultKind::CorruptReadback;
    board(0).addFault(rule);
    // 2048 words make two chunks of 4096 bytes. The first one's bad read-back must hold back both
    // the second chunk and the start.
    EXPECT_EQ(download(ImageWriter().section(0x100, words(2048, 3)).finish(0x100)), "Failure in validation.");
    EXPECT_EQ(outRequests(), (std::vector<Write>{{0x100, 0, 4096}}));
    EXPECT_FALSE(board(0).startAddress().has_value());
}

// A read-back shorter than the chunk fails the check, whatever the chunk
// holds: a zero-filled one must not pass on an empty reply.
TEST_F(Firmware, ShortReadBackFailsTheValidation)
{
    // The image is one full chunk of 4096 zero bytes, so the replies are empty in one round and a
    // single byte short in the other.
    for (const char* rule : {"control:0xa0=short:0", "control:0xa0=short:4095"}) {
        SCOPED_TRACE(rule);
        board(0).clearRecord();
        board(0).addFault(mvsim::parseFault(rule));
        EXPECT_EQ(download(ImageWriter().section(0x100, std::vector<uint32_t>(1024, 0)).finish(0x100)),
                  "Failure in validation.");
        EXPECT_FALSE(board(0).startAddress().has_value());
        // Keeps this round's rule from acting on the next one.
        board(0).clearFaults();
    }
}

} // namespace
