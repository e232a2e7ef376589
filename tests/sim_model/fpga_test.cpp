// FPGA configuration: InitB, capture of the design, the Done rule, resets.
#include "board_test_util.h"

namespace mvsim::test {
namespace {

constexpr uint8_t InitB = 4, Done = 5, FpgaReset = 6;

// Builds a body free of 0xff bytes followed by exactly trailerSize of them, so the trailer length
// the board sees is the one the table states.
std::vector<uint8_t> design(std::size_t bodySize, std::size_t trailerSize)
{
    auto d = pattern(bodySize, 0x20);
    std::replace(d.begin(), d.end(), uint8_t{0xff}, uint8_t{0xfe}); // the body must not look like trailer
    d.resize(bodySize + trailerSize, 0xff);
    return d;
}

// A row gives the rule, the sizes of body and trailer, and the byte the Done request must answer.
struct DoneCase {
    DoneRule rule;
    std::size_t body, trailer;
    uint8_t done;
};

class DoneRules : public ::testing::TestWithParam<DoneCase> {};

TEST_P(DoneRules, DoneAnswersByTheRule)
{
    const auto& c = GetParam();
    Board board;
    board.setDoneRule(c.rule);
    // The InitB request is more than a query: when it answers 1, the following bulk OUT bytes are
    // captured as a design.
    ASSERT_EQ(vendorIn(board, InitB, 0, 1).data, std::vector<uint8_t>{1});
    const auto bytes = design(c.body, c.trailer);
    // Sent in pieces of 1000, so the 5016-byte design arrives as five full transfers and one of
    // 16. Both the capture and the trailer test have to work across transfers.
    send(board, bytes, 1000);
    EXPECT_EQ(vendorIn(board, Done, 0, 1).data, std::vector<uint8_t>{c.done});
    EXPECT_EQ(board.lastDesign(), bytes);
}

// The Design rule needs at least one body byte and sixteen trailer bytes: 1 + 16 passes, while
// 5000 + 15 and 0 + 16 fail. Always and Never ignore the bytes, as the empty design and the
// complete one show.
INSTANTIATE_TEST_SUITE_P(Table, DoneRules,
                         ::testing::Values(DoneCase{DoneRule::Design, 1, 16, 1},
                                           DoneCase{DoneRule::Design, 5000, 16, 1},
                                           DoneCase{DoneRule::Design, 5000, 15, 0},
                                           DoneCase{DoneRule::Design, 0, 16, 0},
                                           DoneCase{DoneRule::Design, 0, 0, 0},
                                           DoneCase{DoneRule::Always, 0, 0, 1},
                                           DoneCase{DoneRule::Never, 5000, 16, 0}));

TEST(Fpga, ConfigurationBytesBypassTheBlockProtocol)
{
    Board board;
    ASSERT_EQ(vendorIn(board, InitB, 0, 1).data, std::vector<uint8_t>{1});
    const auto bytes = writeCommand(0, pattern(100)); // would be a write if parsed
    send(board, bytes, 777);
    // These bytes lack the trailer, so Done is low. Asking for it still ends configuration mode,
    // which is why the next command is parsed.
    EXPECT_EQ(vendorIn(board, Done, 0, 1).data, std::vector<uint8_t>{0});
    EXPECT_TRUE(board.blockCommands().empty());
    EXPECT_EQ(board.readMemory(0, 100), std::vector<uint8_t>(100, 0));
    EXPECT_EQ(board.lastDesign(), bytes);

    send(board, writeCommand(0, pattern(100))); // configuration mode is over
    EXPECT_EQ(board.blockCommands().size(), 1u);
    EXPECT_EQ(board.lastDesign(), bytes);
}

TEST(Fpga, InitBLowKeepsTheBoardOutOfConfigurationMode)
{
    Board board(BoardConfig{});
    board.setInitB(false);
    EXPECT_EQ(vendorIn(board, InitB, 0, 1).data, std::vector<uint8_t>{0});
    // InitB answered 0, so no capture began and these bytes are handled as an ordinary block
    // command.
    send(board, writeCommand(0, pattern(10)));
    EXPECT_EQ(board.blockCommands().size(), 1u);
    EXPECT_TRUE(board.lastDesign().empty());
}

TEST(Fpga, UsbResetLeavesConfigurationModeKeepingTheCapture)
{
    Board board;
    vendorIn(board, InitB, 0, 1);
    send(board, pattern(50));
    // The reset takes the place of the Done request here: it ends the capture, so the read command
    // after it is parsed and not appended to the design.
    ASSERT_EQ(board.reset(), UsbStatus::Ok);
    send(board, readCommand(0, 8));
    EXPECT_EQ(board.blockCommands().size(), 1u);
    EXPECT_EQ(board.lastDesign(), pattern(50));
}

TEST(Fpga, ResetRequestIsCounted)
{
    Board board;
    EXPECT_EQ(vendorOut(board, FpgaReset, 0), UsbStatus::Ok);
    EXPECT_EQ(vendorOut(board, FpgaReset, 0), UsbStatus::Ok);
    // Request 6 must carry no data. With one byte it stalls, and the count below stays at 2.
    EXPECT_EQ(vendorOut(board, FpgaReset, 0, {1}), UsbStatus::Stall);
    EXPECT_EQ(board.fpgaResets(), 2u);
}

} // namespace
} // namespace mvsim::test
