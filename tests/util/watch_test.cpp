// Waiting for boards and watching them come and go, against boards added,
// pulled and replugged at run time; none of it touches a board.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "board.h"
#include "boot_image.h"
#include "faults.h"
#include "morvane-util.h"
#include "virtual_board_test.h"

namespace {

using namespace std::chrono_literals;

// Gives tests a helper thread that changes the set of boards while the test itself is blocked in a
// wait.
class Watching : public mvsim::VirtualBoardTest {
protected:
    // Runs action on another thread after a pause, joined at the end of the test.
    void later(std::function<void()> action)
    {
        // A std::jthread that is assigned to while still running is joined first, so a second call
        // would wait for the first action to end.
        helper_ = std::jthread([action = std::move(action)] {
            // Gives the test time to enter its wait, so that the change happens during the wait
            // and not before it.
            std::this_thread::sleep_for(100ms);
            action();
        });
    }
    void TearDown() override
    {
        // The action may still be using the virtual boards, so it has to end before the base class
        // takes them down.
        if (helper_.joinable())
            helper_.join();
        mvsim::VirtualBoardTest::TearDown();
    }

private:
    std::jthread helper_;
};

// Matches a running board by ids and serial; the last field stays null and does not narrow the
// match. The serial is passed on as a pointer, so the string has to outlive the match. The tests
// use literals.
MvuMatch bySerial(const char* serial)
{
    return {mvsim::DefaultVendorId, mvsim::DefaultProductId, serial, nullptr};
}

TEST_F(Watching, WaitFindsAPresentBoardAtOnceAndTimesOutForAnAbsentOne)
{
    // The watched board refuses a claim and a reset: neither may happen.
    mvsim::Board& watched = addBoard(mvsim::BoardConfig::withSerial("HERE1"));
    watched.addFault(mvsim::parseFault("claim=vanish"));
    watched.addFault(mvsim::parseFault("reset=vanish"));
    MvuBoard found{};
    const MvuMatch here = bySerial("HERE1");
    // A timeout of 0 looks without waiting, which is enough for a board that is already there.
    ASSERT_EQ(MvuWaitForBoard(&here, 0, &found), MVU_OK) << MvuLastErrorText();
    EXPECT_STREQ(found.serial, "HERE1");
    EXPECT_STREQ(found.port_path, "1-1");
    const MvuMatch absent = bySerial("NOPE");
    EXPECT_EQ(MvuWaitForBoard(&absent, 150, &found), MVU_TIMEOUT);
    // With a null serial only the ids count. No boot loader is present, so this times out.
    const MvuMatch loader{mvsim::DefaultVendorId, mvsim::BootloaderProductId, nullptr, nullptr};
    // The result pointer may be null when only the answer matters.
    EXPECT_EQ(MvuWaitForBoard(&loader, 0, nullptr), MVU_TIMEOUT);
    EXPECT_EQ(watched.counters().claims, 0u);
    EXPECT_EQ(watched.counters().resets, 0u);
    EXPECT_FALSE(watched.vanished());
    // -1 means no limit, so -2 is the first value that is refused.
    EXPECT_EQ(MvuWaitForBoard(&here, -2, &found), MVU_ERROR);
    EXPECT_STREQ(MvuLastErrorText(), "timeout_ms must be -1 (no limit) or more");
}

TEST_F(Watching, WaitSeesABoardThatArrivesLater)
{
    addBoard(mvsim::BoardConfig::withSerial("EARLY"));
    // The second board takes port 1-2 and address 3, which the test uses to tell it from EARLY.
    later([this] { addBoard(mvsim::BoardConfig::withSerial("LATE1")); });
    MvuBoard found{};
    const MvuMatch late = bySerial("LATE1");
    // The 5000 ms are only an upper limit: the wait ends when the board arrives, after about 100
    // ms.
    ASSERT_EQ(MvuWaitForBoard(&late, 5000, &found), MVU_OK) << MvuLastErrorText();
    EXPECT_STREQ(found.port_path, "1-2");
    EXPECT_EQ(found.address, 3);
    EXPECT_EQ(found.access, MVU_ACCESS_USABLE);
}

TEST_F(Watching, WatchReportsThePresentBoardsThenEachDepartureAndArrivalInOrder)
{
    addBoards(2);
    MvuWatcher* watcher = nullptr;
    ASSERT_EQ(MvuWatchOpen(mvsim::DefaultVendorId, mvsim::DefaultProductId, &watcher), MVU_OK);
    MvuEvent e{};
    // Boards present at the open are reported as arrivals in port order. They are ready at once,
    // so a timeout of 0 is enough.
    for (const char* port : {"1-1", "1-2"}) {
        ASSERT_EQ(MvuWatchNext(watcher, 0, &e), MVU_OK);
        EXPECT_EQ(e.arrived, 1);
        EXPECT_STREQ(e.board.port_path, port);
    }
    // Shows that the queue is empty, so the next event can only come from the unplugging below.
    EXPECT_EQ(MvuWatchNext(watcher, 100, &e), MVU_TIMEOUT);

    later([this] {
        testbed().unplug(1);
        // Keeps the board away long enough for its departure to be seen apart from its return.
        std::this_thread::sleep_for(100ms);
        testbed().plug(1);
    });
    ASSERT_EQ(MvuWatchNext(watcher, 5000, &e), MVU_OK);
    EXPECT_EQ(e.arrived, 0);
    EXPECT_STREQ(e.board.port_path, "1-2");
    // The departure still names the address the board had. Plugged in again, it keeps port 1-2 but
    // gets the new address 4, so only the port identifies it across both events.
    EXPECT_EQ(e.board.address, 3);
    EXPECT_EQ(e.board.access, MVU_ACCESS_GONE);
    ASSERT_EQ(MvuWatchNext(watcher, 5000, &e), MVU_OK);
    EXPECT_EQ(e.arrived, 1);
    EXPECT_STREQ(e.board.port_path, "1-2");
    EXPECT_EQ(e.board.address, 4);
    MvuWatchClose(watcher);
    for (std::size_t i = 0; i < boardCount(); ++i)
        EXPECT_EQ(board(i).counters().claims, 0u);
}

// The kernel removes a board's sysfs entry before udev passes the departure
// on: a listing in between still has the board from libusb, without the
// serial that sysfs held.  Its entry is moved away here to hold that moment.
TEST_F(Watching, ADepartureNamesTheBoardAsItWasOnTheBusThoughItsSysfsEntryWentFirst)
{
    addBoard(mvsim::BoardConfig::withSerial("KEEP1"));
    MvuWatcher* watcher = nullptr;
    ASSERT_EQ(MvuWatchOpen(mvsim::DefaultVendorId, mvsim::DefaultProductId, &watcher), MVU_OK);
    MvuEvent e{};
    ASSERT_EQ(MvuWatchNext(watcher, 0, &e), MVU_OK);
    EXPECT_STREQ(e.board.serial, "KEEP1");

    const std::string entry = testbed().rootDir() + "/sys/bus/usb/devices/1-1";
    std::filesystem::rename(entry, entry + ".away");
    EXPECT_EQ(MvuWatchNext(watcher, 150, &e), MVU_TIMEOUT) << "libusb still lists it: no departure yet";
    std::filesystem::rename(entry + ".away", entry);
    testbed().unplug(0);
    ASSERT_EQ(MvuWatchNext(watcher, 5000, &e), MVU_OK);
    EXPECT_EQ(e.arrived, 0);
    EXPECT_STREQ(e.board.serial, "KEEP1");
    EXPECT_EQ(e.board.access, MVU_ACCESS_GONE);
    MvuWatchClose(watcher);
}

// Prepares a firmware image on disk and virtual boards that come back as a different board once
// the image has been started.
class FirmwareLoading : public Watching {
protected:
    void SetUp() override
    {
        Watching::SetUp();
        mvsim::Testbed::Options options;
        // Keeps the absence short, so the tests that wait for the return stay quick.
        options.reenumerate = 50ms;
        options.firmwareBoard = [](std::size_t) { return mvsim::BoardConfig::withSerial("FWBACK"); };
        // Replaces the boards made by the base SetUp. It has to happen before a test adds its own.
        remakeTestbed(options);
        // One section at 0x40000000 with the start address equal to it, which is the value
        // firmwareStart must report later.
        const auto image = ImageWriter().section(0x40000000, words(64, 5)).finish(0x40000000);
        // The unnamed stream is closed at the end of this statement, so the image is complete
        // before load reads it.
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                     static_cast<std::streamsize>(image.size()));
    }
    void TearDown() override
    {
        std::filesystem::remove(path_);
        Watching::TearDown();
    }
    int load(int index, int timeoutMs, MvuBoard* back)
    {
        // The first pair of ids and the index choose the board to load. The second pair says what
        // it must look like when it returns.
        return MvuLoadFirmware(mvsim::DefaultVendorId, mvsim::BootloaderProductId, index, path_.c_str(),
                               mvsim::DefaultVendorId, mvsim::DefaultProductId, timeoutMs, back);
    }

    std::string path_ = tempPath(".img");
};

TEST_F(FirmwareLoading, BoardComesBackOnItsPortWithTheFirmwareAndItsSerial)
{
    // This board already has the ids that the loaded one will return with, so the result is only
    // right if the port is compared too.
    addBoard(mvsim::BoardConfig::withSerial("OTHER"));
    addBoard(mvsim::BoardConfig::bootloaderBoard());
    MvuBoard back{};
    // Index 0 counts boot-loader boards only, so it means the second board added, on port 1-2.
    ASSERT_EQ(load(0, 5000, &back), MVU_OK) << MvuLastErrorText();
    EXPECT_STREQ(back.serial, "FWBACK");
    EXPECT_STREQ(back.port_path, "1-2");
    EXPECT_EQ(back.product_id, mvsim::DefaultProductId);
    EXPECT_EQ(testbed().firmwareStart(1), 0x40000000u);
}

TEST_F(FirmwareLoading, RefusesAMissingBoardAndReportsOneThatDoesNotComeBack)
{
    mvsim::Testbed::Options slow;
    // Far longer than the 200 ms allowed below, so the board cannot return in time.
    slow.reenumerate = 60s;
    remakeTestbed(slow);
    addBoard(mvsim::BoardConfig::bootloaderBoard());
    // Indexes start at 0, so with a single boot loader index 1 is the first that fails.
    EXPECT_EQ(load(1, 0, nullptr), MVU_ERROR);
    EXPECT_STREQ(MvuLastErrorText(), "no boot-loader board 1 (1 found)");
    MvuBoard back{};
    EXPECT_EQ(load(0, 200, &back), MVU_TIMEOUT);
    EXPECT_STREQ(MvuLastErrorText(), "the board on 1-1 did not come back with its firmware within 200 ms");
    // A timeout does not mean that nothing was sent: the firmware had already started.
    EXPECT_EQ(testbed().firmwareStart(0), 0x40000000u) << "the image was started";
}

} // namespace
