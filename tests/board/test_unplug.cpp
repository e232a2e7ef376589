// A board pulled off the bus in the middle of a call, through the real
// libusb: the call fails with the USB layer's text, the handle closes, the
// other board works on, and the board plugged in again opens under a new
// handle.  No descriptor is left behind.
#include <thread>
#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "board_test.h"
#include "boot_image.h"
#include "fx3device.h"
#include "libusb10.h"
#include "watchdog.h"

namespace {

// Open descriptors other than sockets: the library's device nodes, libusb's
// event and timer descriptors, and the FIFO the testbed keeps for each node
// (umockdev's connections are sockets, closed when it gets round to it).
std::size_t openDescriptors()
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        n += !error && !target.starts_with("socket:");
    }
    return n;
}

class Unplug : public BoardTest {
protected:
    // The register round trip of a working handle.
    static void expectWorks(int handle, uint32_t value)
    {
        ASSERT_EQ(MvWriteRegister(handle, 0x30, value), 0);
        uint32_t read = 0;
        ASSERT_EQ(MvReadRegister(handle, 0x30, &read), 0);
        EXPECT_EQ(read, value);
    }

    // libusb learns of a return from the udev event: a program waits for it.
    // MvEnumerate's count once it is wanted, or after 5 s.
    static int enumerateUntil(int wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int count = -1;
        do {
            MvSetLogLevel(0); // the test open of the device that left warns
            EXPECT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
            MvSetLogLevel(2);
        } while (count != wanted && std::chrono::steady_clock::now() < deadline);
        return count;
    }
};

struct UnplugPoint {
    const char* name;
    const char* fault;                // on board 0, the one pulled
    std::function<int(int)> call;     // the call cut off; returns its error id
    const char* text;                 // its error text, the source position left out
};

TEST_F(Unplug, EveryCallCutOffFailsWithNoDeviceAndTheBoardWorksAfterItsReturn)
{
    static std::vector<uint8_t> block(256 * 1024, 0x5a);
    static std::vector<uint8_t> design(100000, 0x3c);
    const UnplugPoint points[] = {
        {"block read", "bulk-in=unplug",
         [](int h) { return MvReadBlock(h, 0, block.data(), static_cast<int>(block.size()), 0); },
         "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE"},
        {"block read, header", "bulk-out=unplug",
         [](int h) { return MvReadBlock(h, 0, block.data(), static_cast<int>(block.size()), 0); },
         "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE"},
        {"block write", "bulk-out=unplug",
         [](int h) { return MvWriteBlock(h, 0, block.data(), static_cast<int>(block.size()), 0); },
         "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE"},
        {"register read", "bulk-in=unplug",
         [](int h) {
             uint32_t value = 0;
             return MvReadRegister(h, 0x10, &value);
         },
         "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE"},
        {"register write", "bulk-out=unplug", [](int h) { return MvWriteRegister(h, 0x10, 1); },
         "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE"},
        {"identity record", "control=unplug",
         [](int h) {
             std::vector<char> serial(MV_TEXT_BUFFER_SIZE);
             return MvGetSerialNumber(h, serial.data());
         },
         "Failed control transfer: LIBUSB_ERROR_NO_DEVICE"},
        // The design transfer fails, then the request that ends configuration
        // mode does, and its text goes on.
        {"FPGA configuration, design", "bulk-out=unplug",
         [](int h) { return MvProgramFpgaFromMemory(h, design.data(), static_cast<int>(design.size()), 0); },
         "Failed control transfer: LIBUSB_ERROR_NO_DEVICE"},
        {"FPGA configuration, start", "control=unplug",
         [](int h) { return MvProgramFpgaFromMemory(h, design.data(), static_cast<int>(design.size()), 0); },
         "Failed control transfer: LIBUSB_ERROR_NO_DEVICE"},
    };
    addBoard(mvsim::BoardConfig::withSerial("MVTEST0"));
    addBoard(mvsim::BoardConfig::withSerial("MVTEST1"));
    // Counted after the first cycle: what GLib and libusb make once is no
    // leak, a descriptor more per cycle is.
    std::optional<std::size_t> descriptors;
    for (const UnplugPoint& p : points) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(MvInit(), 0);
        int count = 0;
        ASSERT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
        ASSERT_EQ(count, 2);
        int pulled = 0, other = 0;
        ASSERT_EQ(MvOpen(0, &pulled), 0);
        ASSERT_EQ(MvOpen(1, &other), 0);
        std::vector<char> serial(MV_TEXT_BUFFER_SIZE);
        ASSERT_EQ(MvGetSerialNumber(pulled, serial.data()), 0);
        if (std::string(serial.data()) != "MVTEST0")
            std::swap(pulled, other);
        board(0).addFault(mvsim::parseFault(p.fault));

        EXPECT_EQ(message(p.call(pulled)), p.text);
        EXPECT_EQ(message(MvWriteRegister(pulled, 0x10, 2)),
                  "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE")
            << "and every later call";
        EXPECT_EQ(MvClose(pulled), 0);
        expectWorks(other, 0xabc);
        EXPECT_EQ(MvClose(other), 0); // MvEnumerate leaves out the boards in use

        testbed().unplug(0); // taken off the bus already, unless the testbed's thread has not looked yet
        testbed().plug(0);
        board(0).clearFaults();
        count = enumerateUntil(2);
        EXPECT_EQ(count, 2);
        for (int i = 0; i < count; ++i) {
            int again = 0;
            ASSERT_EQ(MvOpen(i, &again), 0);
            expectWorks(again, 0x1000u + static_cast<uint32_t>(i));
        }
        ASSERT_EQ(MvCleanup(), 0);
        // The nodes of the board that left go once nothing holds them open.
        const auto closedBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (testbed().retiredNodes() != 0 && std::chrono::steady_clock::now() < closedBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(testbed().retiredNodes(), 0u);
        const std::size_t now = openDescriptors();
        if (descriptors) {
            EXPECT_EQ(now, *descriptors) << "descriptors left open";
        }
        descriptors = now;
    }
}

// A read the board does not answer waits without a time-out; pulling the
// board ends it at once.
TEST_F(Unplug, ReadWaitingWithoutTimeOutEndsWhenTheBoardLeaves)
{
    const auto handles = openBoards(2);
    ASSERT_EQ(MvSetTimeout(handles[0], 0), 0);
    board(0).addFault(mvsim::parseFault("bulk-in=timeout"));
    std::thread puller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        testbed().unplug(0);
    });
    uint32_t value = 0;
    {
        Watchdog guard(std::chrono::seconds(10), "a read of a board that left");
        EXPECT_EQ(message(MvReadRegister(handles[0], 0x10, &value)),
                  "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_NO_DEVICE");
    }
    puller.join();
    EXPECT_EQ(MvClose(handles[0]), 0);
    expectWorks(handles[1], 0x77);
}

// A replug is a power loss: an FPGA that starts blank (--unconfigured) is
// blank again after it, its configuration gone, unless the replug keeps state.
TEST_F(Unplug, ABlankFpgaIsBlankAgainAfterAReplug)
{
    static std::vector<uint8_t> design(100000, 0x3c);
    for (const bool keepsState : {false, true}) {
        SCOPED_TRACE(keepsState ? "the replug keeps state" : "the replug is a power loss");
        mvsim::Testbed::Options options;
        options.replugKeepsState = keepsState;
        remakeTestbed(options);
        mvsim::BoardConfig config = mvsim::BoardConfig::withSerial("MVTEST0");
        config.blankFpga = true;
        addBoard(config);
        ASSERT_EQ(MvInit(), 0);
        int count = 0, handle = 0;
        ASSERT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
        ASSERT_EQ(MvOpen(0, &handle), 0);
        ASSERT_EQ(MvProgramFpgaFromMemory(handle, design.data(), static_cast<int>(design.size()), 0), 0);
        expectWorks(handle, 0x51);
        ASSERT_EQ(MvClose(handle), 0);

        testbed().unplug(0);
        testbed().plug(0);
        ASSERT_EQ(enumerateUntil(1), 1);
        ASSERT_EQ(MvOpen(0, &handle), 0);
        ASSERT_EQ(MvSetTimeout(handle, 100), 0);
        if (keepsState) {
            expectWorks(handle, 0x52);
        } else {
            uint32_t value = 0;
            EXPECT_EQ(message(MvReadRegister(handle, 0x30, &value)),
                      "Failed to write data to device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT")
                << "a blank FPGA answers no block transfer";
        }
        ASSERT_EQ(MvCleanup(), 0);
    }
}

TEST_F(Unplug, FirmwareDownloadCutOffFailsWithNoDevice)
{
    addBoard(mvsim::BoardConfig::bootloaderBoard());
    const std::filesystem::path path = tempPath(".img");
    const auto image = ImageWriter().section(0x40000000, words(4096, 1)).finish(0x40000000);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    board(0).addFault(mvsim::parseFault("control@2=unplug"));
    UsbDevice::init();
    std::string error;
    {
        const auto loaders = UsbDevice::enumerate(mvsim::DefaultVendorId, mvsim::BootloaderProductId);
        ASSERT_EQ(loaders.size(), 1u);
        loaders[0]->open();
        Fx3Device fx3(loaders[0]);
        try {
            fx3.downloadFx3Firmware(path.string());
        } catch (const std::exception& e) {
            error = e.what();
        }
        loaders[0]->close();
    }
    EXPECT_EQ(error.substr(0, error.rfind(" [")), "Failed control transfer: LIBUSB_ERROR_NO_DEVICE");
    UsbDevice::deInit();
}

} // namespace
