// Interface claims are tracked per board across every connection.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "libusb_session.h"
#include "virtual_board_test.h"

namespace mvsim::test {
namespace {

class Claims : public VirtualBoardTest {};

// In another process (claim_probe): a new libusb session claims interface 0
// of the only board.  Returns libusb's result as that process sees it.
int claimInAnotherProcess()
{
    char program[] = MVSIM_CLAIM_PROBE;
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return 998;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? -WEXITSTATUS(status) : 999;
}

TEST_F(Claims, SecondHandleGetsBusyUntilTheFirstReleases)
{
    addBoard();
    LibusbSession usb;
    Handle first = usb.openClaimed(0);
    Handle second = usb.open(0);
    ASSERT_TRUE(second);
    EXPECT_EQ(libusb_claim_interface(second.get(), 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_claim_interface(first.get(), 0), 0) << "a re-claim by the owner succeeds";
    EXPECT_EQ(libusb_release_interface(second.get(), 0), LIBUSB_ERROR_NOT_FOUND);

    ASSERT_EQ(libusb_release_interface(first.get(), 0), 0);
    EXPECT_EQ(libusb_claim_interface(second.get(), 0), 0);
    // Closing without a release frees the claim, even for a claim sent at once.
    second.reset();
    EXPECT_EQ(libusb_claim_interface(first.get(), 0), 0);
}

TEST_F(Claims, AnotherProcessGetsBusyUntilTheOwnerCloses)
{
    addBoard();
    LibusbSession usb;
    Handle owner = usb.openClaimed(0);
    EXPECT_EQ(claimInAnotherProcess(), LIBUSB_ERROR_BUSY);
    owner.reset();
    EXPECT_EQ(claimInAnotherProcess(), 0);
    EXPECT_EQ(board(0).counters().claims, 2u);
}

TEST_F(Claims, ResetKeepsTheClaim)
{
    addBoard();
    LibusbSession usb;
    Handle first = usb.openClaimed(0);
    ASSERT_EQ(libusb_reset_device(first.get()), 0);
    Handle second = usb.open(0);
    EXPECT_EQ(libusb_claim_interface(second.get(), 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(board(0).counters().resets, 1u);
}

} // namespace
} // namespace mvsim::test
