// GoogleTest fixture: virtual FX3 boards, served in-process to the real
// libusb through umockdev.
//
//   #include "virtual_board_test.h"
//   class Enumeration : public mvsim::VirtualBoardTest {};
//   TEST_F(Enumeration, FindsTwoBoards) {
//       addBoards(2);                     // before MvInit / libusb_init
//       ASSERT_EQ(MvInit(), 0);
//       ...
//       EXPECT_EQ(board(0).blockCommands().size(), 1u);
//       board(1).addFault(mvsim::parseFault("bulk-in=timeout"));
//       MvCleanup();                      // libusb must be stopped by the test
//   }
//
// With a model of your own (an FPGA model library, fpga_model.h), run as
// under morvane-sim --time traffic, in a model host process per board:
//       addModelBoard("build/libmy_model.so", "freq=50");
//       ... MvInit(), MvReadRegister() ...
//       EXPECT_TRUE(modelMessages().empty());  // the model's failures and output
//
// Every test gets a fresh testbed (new boards, empty records, no faults);
// it is made before the test body and removed after it.  libusb reads the
// bus when it starts, so add the boards first, then start libusb, and stop
// libusb before the test ends.
//
// Build: in CMake, `morvane_add_board_test(<target>)` links this fixture,
// its main() and GoogleTest to a test executable and registers every test
// with CTest.  The main() re-runs the executable with the umockdev preload
// when it lacks it, so the binary can also be started by hand, and applies
// the throughput tuning of process_setup.h.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "faults.h"
#include "private_dir.h"
#include "model_messages.h"
#include "testbed.h"

namespace mvsim {

class VirtualBoardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Board& addBoard(const BoardConfig& config = {});
    // count boards with one configuration; returns the first.
    Board& addBoards(std::size_t count, const BoardConfig& config = {});
    // A board whose FPGA is the model library at path, made with args.
    Board& addModelBoard(const std::string& path, const std::string& args = "", BoardConfig config = {});
    // What the models said so far: failed calls' texts, printed lines, and
    // why a model ended (the board then left the bus).
    std::vector<std::string> modelMessages() const;
    Board& board(std::size_t index);
    std::size_t boardCount() const;
    Testbed& testbed();
    // A fresh testbed with these options in place of the default one (its
    // boards go with it): for the timing of re-enumeration and replug.
    void remakeTestbed(Testbed::Options options);

    // A file name for this test in a folder of the test's own (made on the
    // first call, removed with the fixture).
    std::string tempPath(const std::string& suffix);
    // Starts a pcap trace of all boards into a temporary file; returns its path.
    std::string startTrace();

private:
    std::unique_ptr<testsupport::PrivateDir> files_;
    std::shared_ptr<ModelMessages> messages_; // reached by the models' threads
    std::unique_ptr<Testbed> testbed_;
};

} // namespace mvsim
