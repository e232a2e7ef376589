// The data region a board shares with its model host: what one side writes
// the other reads, and no host can resize it under the board.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

#include "model_region.h"

namespace {

using mvsim::wire::Region;
using mvsim::wire::RegionSize;

TEST(ModelRegion, TheHostSeesWhatTheBoardWroteAndTheBoardItsAnswer)
{
    Region board;
    Region host(::dup(board.fd()));
    board.first(4)[3] = 0x5a;
    EXPECT_EQ(host.first(4)[3], 0x5a);
    host.first(RegionSize)[RegionSize - 1] = 0xc3;
    EXPECT_EQ(board.first(RegionSize)[RegionSize - 1], 0xc3);
}

// A host that shrank it would make the board's next access a SIGBUS.
TEST(ModelRegion, NoHostResizesIt)
{
    Region board;
    const int fd = board.fd();
    EXPECT_NE(::ftruncate(fd, 0), 0);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(::ftruncate(fd, static_cast<off_t>(2 * RegionSize)), 0);
    EXPECT_EQ(errno, EPERM);
    board.first(RegionSize)[RegionSize - 1] = 1; // still mapped whole
}

TEST(ModelRegion, AnUnsealedDescriptorIsNone)
{
    const int fd = ::memfd_create("not-a-region", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(RegionSize)), 0);
    EXPECT_THROW(Region{fd}, std::runtime_error); // and closes it
}

} // namespace
