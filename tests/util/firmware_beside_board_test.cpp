// A firmware load on one thread while another thread starts the driver, holds
// a board open, transfers and ends the driver again, over and over: neither
// may end the USB context the other is using.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "board_test.h"
#include "boot_image.h"
#include "libusb10.h"
#include "morvane-util.h"
#include "private_dir.h"

namespace {

using namespace std::chrono_literals;

class FirmwareBesideBoard : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        mvsim::Testbed::Options options;
        options.reenumerate = 60s; // a loaded board stays away: the next load takes the next loader
        remakeTestbed(options);
        const auto image = ImageWriter().section(0x40000000, words(4096, 3)).finish(0x40000000);
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                     static_cast<std::streamsize>(image.size()));
    }

    // The application's side: one session of the driver with a board open and
    // blocks written and read back; the first failure's text, "" when none.
    static std::string boardSession()
    {
        if (MvInit() != 0)
            return "MvInit failed";
        std::string failure;
        int count = 0, handle = 0;
        if (MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count) != 0 || count != 1)
            failure = "MvEnumerate did not find the board";
        else if (const int id = MvOpen(0, &handle); id != 0)
            failure = "MvOpen: " + text(id);
        std::vector<uint8_t> out(64 * 1024), in(out.size());
        for (int round = 0; failure.empty() && round < 4; ++round) {
            std::iota(out.begin(), out.end(), static_cast<uint8_t>(round));
            const int size = static_cast<int>(out.size());
            if (const int id = MvWriteBlock(handle, 0, out.data(), size, 0); id != 0)
                failure = "MvWriteBlock: " + text(id);
            else if (const int id = MvReadBlock(handle, 0, in.data(), size, 0); id != 0)
                failure = "MvReadBlock: " + text(id);
            else if (in != out)
                failure = "the block read back differs";
        }
        if (handle != 0)
            MvClose(handle);
        MvCleanup();
        return failure;
    }

    // Waits (up to 5 s) until count boot-loader boards are on the bus.
    static void waitForLoaders(int count)
    {
        int found = -1;
        for (int tries = 0; tries < 500 && found != count; ++tries) {
            if (MvuListBoards(mvsim::DefaultVendorId, mvsim::BootloaderProductId, nullptr, 0, &found) != MVU_OK)
                break;
            std::this_thread::sleep_for(10ms);
        }
    }

    testsupport::PrivateDir folder_;
    std::string path_ = folder_.file("firmware.img");
};

TEST_F(FirmwareBesideBoard, LoadsAndTheApplicationsTransfersBothSucceed)
{
    constexpr int Loaders = 4;
    addBoard(mvsim::BoardConfig::withSerial("APPBOARD"));
    for (int i = 0; i < Loaders; ++i)
        addBoard(mvsim::BoardConfig::bootloaderBoard());

    std::atomic<bool> loading{true};
    std::vector<std::string> loadFailures;
    std::jthread loader([&] {
        for (int left = Loaders; left > 0; --left) {
            if (MvuLoadFirmware(mvsim::DefaultVendorId, mvsim::BootloaderProductId, 0, path_.c_str(),
                                mvsim::DefaultVendorId, mvsim::DefaultProductId, 0, nullptr) != MVU_OK)
                loadFailures.push_back(MvuLastErrorText());
            // The started board leaves the bus a moment later: the next load
            // must not find it as boot loader 0 still.
            waitForLoaders(left - 1);
        }
        loading = false;
    });
    int sessions = 0;
    std::string failure;
    while (failure.empty() && (loading || sessions < 2)) {
        failure = boardSession();
        ++sessions;
    }
    loader.join();
    EXPECT_EQ(failure, "") << "after " << sessions << " sessions";
    EXPECT_TRUE(loadFailures.empty()) << loadFailures.front();
    for (int i = 1; i <= Loaders; ++i)
        EXPECT_EQ(testbed().firmwareStart(static_cast<std::size_t>(i)), 0x40000000u) << "loader " << i;
}

// The load holds the driver's context while the application has ended the
// driver: its own end then leaves no context behind, and the application's
// next start makes a working one.
TEST_F(FirmwareBesideBoard, TheLastUserOfTheContextEndsIt)
{
    addBoard(mvsim::BoardConfig::withSerial("APPBOARD"));
    addBoard(mvsim::BoardConfig::bootloaderBoard());
    {
        const UsbDevice::LayerShare share;
        ASSERT_EQ(MvInit(), 0);
        ASSERT_EQ(MvCleanup(), 0);
        EXPECT_FALSE(UsbDevice::initialized());
        EXPECT_NE(_ctx, nullptr);
        ASSERT_EQ(MvuLoadFirmware(mvsim::DefaultVendorId, mvsim::BootloaderProductId, 0, path_.c_str(),
                                  mvsim::DefaultVendorId, mvsim::DefaultProductId, 0, nullptr),
                  MVU_OK)
            << MvuLastErrorText();
    }
    EXPECT_EQ(boardSession(), "");
}

} // namespace
