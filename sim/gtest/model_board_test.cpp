#include <morvane-sim/model_board_test.h>

#include "model_messages.h"
#include "testbed.h"

namespace mvsim {

struct ModelBoardTest::Boards {
    std::shared_ptr<ModelMessages> messages = std::make_shared<ModelMessages>();
    Testbed testbed;
};

ModelBoardTest::ModelBoardTest() = default;
ModelBoardTest::~ModelBoardTest() = default;

void ModelBoardTest::SetUp()
{
    boards_ = std::make_unique<Boards>();
}

void ModelBoardTest::TearDown()
{
    boards_.reset();
}

std::size_t ModelBoardTest::addModelBoard(const std::string& path, const std::string& args)
{
    if (!boards_)
        throw std::logic_error("addModelBoard() outside a test");
    BoardConfig config;
    config.fpgaModel.path = path;
    config.fpgaModel.args = args;
    config.timeBase = TimeBase::Traffic; // the same waves and messages every run
    ModelMessages::attach(boards_->messages, config);
    boards_->testbed.addBoard(config);
    return boards_->testbed.size() - 1;
}

std::vector<std::string> ModelBoardTest::modelMessages() const
{
    return boards_ ? boards_->messages->lines() : std::vector<std::string>{};
}

} // namespace mvsim
