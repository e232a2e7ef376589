// main() of the board test executables: re-runs itself with the umockdev
// preload, then runs GoogleTest.
#include <gtest/gtest.h>

#include "process_setup.h"

int main(int argc, char** argv)
{
    mvsim::reexecWithPreload(argv);
    if (!mvsim::preloaded()) {
        std::fprintf(stderr, "cannot run with %s\n", mvsim::preloadLibrary().c_str());
        return 1;
    }
    mvsim::applyThroughputTuning();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
