// The GoogleTest fixture with a model library behind its boards, as a user's
// host-side test of an FPGA design would use it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "morvane.h"
#include "virtual_board_test.h"

namespace {

class FixtureModel : public mvsim::VirtualBoardTest {};

TEST_F(FixtureModel, EachBoardRunsItsModelAndItsMessagesAreKept)
{
    addModelBoard(UNRULY_MODEL, "result=7", mvsim::BoardConfig::withSerial("REFUSING"));
    mvsim::Board& plain = addModelBoard(UNRULY_MODEL, "", mvsim::BoardConfig::withSerial("MEMORY"));
    ASSERT_EQ(MvInit(), 0);
    int count = 0;
    ASSERT_EQ(MvEnumerate(0x04b4, 0x00f1, &count), 0);
    ASSERT_EQ(count, 2);
    std::vector<int> handles(2);
    std::vector<std::string> serials(2);
    for (int i = 0; i < 2; ++i) {
        char serial[MV_TEXT_BUFFER_SIZE];
        ASSERT_EQ(MvOpen(i, &handles[i]), 0);
        ASSERT_EQ(MvGetSerialNumber(handles[i], serial), 0);
        serials[i] = serial;
    }
    // Board order on the bus need not be the library's.
    const int refusing = serials[0] == "REFUSING" ? handles[0] : handles[1];
    const int memory = refusing == handles[0] ? handles[1] : handles[0];
    uint32_t value = 0;
    EXPECT_NE(MvReadRegister(refusing, 0x40, &value), 0);
    ASSERT_EQ(MvWriteRegister(memory, 0x40, 0x600DCAFE), 0);
    MvCleanup();
    EXPECT_EQ(plain.readMemory(0x40, 4), (std::vector<uint8_t>{0xFE, 0xCA, 0x0D, 0x60}));
    const auto said = modelMessages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("returned 7"), std::string::npos) << said[0];
}

// A host that sees its board gone finds the cause already told (a harness
// reads the launcher's lines when a call fails): the crash's report comes
// before the board answers, even when telling it takes a while.
TEST_F(FixtureModel, ACrashIsToldBeforeTheHostSeesTheBoardGone)
{
    std::atomic<bool> told{false};
    mvsim::BoardConfig config;
    config.fpgaModel.path = UNRULY_MODEL;
    config.fpgaModel.args = "crash";
    config.timeBase = mvsim::TimeBase::Traffic;
    config.onModelFailure = [&told](const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        told = true;
    };
    addBoard(config);
    ASSERT_EQ(MvInit(), 0);
    int count = 0, handle = 0;
    ASSERT_EQ(MvEnumerate(0x04b4, 0x00f1, &count), 0);
    ASSERT_EQ(MvOpen(0, &handle), 0);
    uint32_t value = 0;
    const int id = MvReadRegister(handle, 0x0, &value);
    const bool toldFirst = told;
    char text[MV_TEXT_BUFFER_SIZE];
    MvGetLastErrorText(id, text);
    MvClose(handle);
    MvCleanup();
    EXPECT_TRUE(toldFirst);
    EXPECT_NE(std::string(text).find("LIBUSB_ERROR_NO_DEVICE"), std::string::npos) << text;
}

} // namespace
