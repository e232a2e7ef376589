#include "virtual_board_test.h"

#include <unistd.h>

#include <mutex>
#include <filesystem>

namespace mvsim {

void VirtualBoardTest::SetUp()
{
    messages_ = std::make_shared<ModelMessages>();
    testbed_ = std::make_unique<Testbed>();
}

Board& VirtualBoardTest::addModelBoard(const std::string& path, const std::string& args, BoardConfig config)
{
    config.fpgaModel.path = path;
    config.fpgaModel.args = args;
    config.timeBase = TimeBase::Traffic; // the same waves and messages every run
    ModelMessages::attach(messages_, config);
    return addBoard(config);
}

std::vector<std::string> VirtualBoardTest::modelMessages() const
{
    return messages_->lines();
}

void VirtualBoardTest::TearDown()
{
    testbed_.reset();
}

Board& VirtualBoardTest::addBoard(const BoardConfig& config)
{
    return testbed().addBoard(config);
}

Board& VirtualBoardTest::addBoards(std::size_t count, const BoardConfig& config)
{
    // New boards follow those already there: with 2 boards present, adding 3 returns board 2.
    // count must be at least 1, or this index names no new board.
    const std::size_t first = boardCount();
    for (std::size_t i = 0; i < count; ++i)
        testbed().addBoard(config);
    return board(first);
}

Board& VirtualBoardTest::board(std::size_t index)
{
    return testbed().board(index);
}

std::size_t VirtualBoardTest::boardCount() const
{
    return testbed_ ? testbed_->size() : 0;
}

Testbed& VirtualBoardTest::testbed()
{
    if (!testbed_)
        throw std::logic_error("no testbed outside a test");
    return *testbed_;
}

void VirtualBoardTest::remakeTestbed(Testbed::Options options)
{
    // The old testbed has to go first; assignment alone would construct the new one while the old
    // one still exists.
    testbed_.reset();
    testbed_ = std::make_unique<Testbed>(std::move(options));
}

std::string VirtualBoardTest::tempPath(const std::string& suffix)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    if (!files_)
        files_ = std::make_unique<testsupport::PrivateDir>("mvsim-test");
    return files_->file(name + suffix);
}

std::string VirtualBoardTest::startTrace()
{
    const std::string path = tempPath(".pcap");
    testbed().startTrace(path);
    return path;
}

} // namespace mvsim
