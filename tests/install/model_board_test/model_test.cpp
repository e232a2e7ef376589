// The installed fixture as its header shows it: a register written and read
// back through the library, and the model's lines kept.
#include <cstdint>
#include <string>

#include <morvane.h>
#include <morvane-sim/model_board_test.h>

class Model : public mvsim::ModelBoardTest {};

TEST_F(Model, RegisterRoundTripAndItsLines)
{
    ASSERT_EQ(addModelBoard(MODEL, "say"), 0u);
    ASSERT_EQ(MvInit(), 0);
    int count = 0, board = 0;
    ASSERT_EQ(MvEnumerate(0x04b4, 0x00f1, &count), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(MvOpen(0, &board), 0);
    uint32_t value = 0;
    EXPECT_EQ(MvWriteRegister(board, 0x10, 0x5a), 0);
    EXPECT_EQ(MvReadRegister(board, 0x10, &value), 0);
    MvCleanup();
    EXPECT_EQ(value, 0x5au);
    const auto lines = modelMessages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "unruly: a line on standard output");
}
