// GoogleTest fixture for host-side tests of an FPGA model: virtual FX3
// boards whose FPGA is a model library (<morvane-sim/fpga_model.h>), served
// in-process to the real libusb through umockdev, each model in a process
// of its own as under morvane-sim.
//
//   #include <morvane.h>
//   #include <morvane-sim/model_board_test.h>
//
//   class MyDesign : public mvsim::ModelBoardTest {};
//   TEST_F(MyDesign, IdRegister) {
//       addModelBoard("build/libmy_model.so", "freq=50"); // before MvInit
//       ASSERT_EQ(MvInit(), 0);
//       int count = 0, board = 0;
//       ASSERT_EQ(MvEnumerate(0x04b4, 0x00f1, &count), 0);
//       ASSERT_EQ(MvOpen(0, &board), 0);
//       uint32_t id = 0;
//       EXPECT_EQ(MvReadRegister(board, 0x0, &id), 0);
//       MvCleanup();                  // libusb must be stopped by the test
//       EXPECT_TRUE(modelMessages().empty()) << modelMessages().front();
//   }
//
// Every test gets fresh boards, made by addModelBoard() before libusb starts
// and removed after the test.  Their time is traffic time (morvane-sim
// --time traffic, default idle): the same test gives the same model calls at
// the same simulated times, the same waves and messages, every run.  The library brings main(): it runs the
// executable again with the umockdev preload when it lacks it, so the test
// binary runs by hand and under CTest alike.
//
// CMake (the package of libmorvane-1.0, installed with its tests built):
//   find_package(morvane 1.0 CONFIG REQUIRED COMPONENTS model_board_test)
//   target_link_libraries(my_test PRIVATE morvane::morvane morvane::model_board_test)
//   gtest_discover_tests(my_test)
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace mvsim {

class ModelBoardTest : public ::testing::Test {
protected:
    ModelBoardTest();
    ~ModelBoardTest() override;

    void SetUp() override;
    void TearDown() override;

    // A board whose FPGA is the model library at path, made with args;
    // returns its index among the test's boards.  Throws std::runtime_error
    // with the reason when the model cannot start.
    std::size_t addModelBoard(const std::string& path, const std::string& args = "");
    // What the models said so far, in order: failed calls' texts, the lines
    // they printed, and why a model ended (its board then left the bus).
    std::vector<std::string> modelMessages() const;

private:
    struct Boards;
    std::unique_ptr<Boards> boards_;
};

} // namespace mvsim
