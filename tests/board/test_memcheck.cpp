// The demo program under valgrind memcheck, served by the launcher: no invalid
// access and no definitely lost block.  Programs with such faults show that
// the same command line fails on them.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "command.h"

namespace {

// The launcher serves two boards to the program run under memcheck; every
// memcheck finding, a definite leak included, makes the exit status 99.
testsupport::Outcome underMemcheck(const std::string& program)
{
    return testsupport::runCommand(std::string(MORVANE_SIM) + " --boards 2 -- " MORVANE_VALGRIND
                                   " --tool=memcheck --leak-check=full --show-leak-kinds=definite"
                                   " --errors-for-leak-kinds=definite --error-exitcode=99"
                                   " --suppressions=" MORVANE_VALGRIND_SUPPRESSIONS " " +
                                   program + " 2>&1");
}

TEST(Memcheck, DemoMakesNoInvalidAccessAndLosesNoBlock)
{
    const auto run = underMemcheck(MORVANE_DEMO);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ERROR SUMMARY: 0 errors"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("register 0x10 = 0xc0ffee01, 10000-byte block round trip ok"), std::string::npos)
        << run.out;
}

struct ProbeCase {
    const char* fault;
    const char* report;
};

void PrintTo(const ProbeCase& probe, std::ostream* out)
{
    *out << probe.fault;
}

class MemcheckCatches : public testing::TestWithParam<ProbeCase> {};

TEST_P(MemcheckCatches, TheFault)
{
    const auto run = underMemcheck(std::string(MORVANE_MEMCHECK_PROBE) + " " + GetParam().fault);
    EXPECT_EQ(run.status, 99) << run.out;
    EXPECT_NE(run.out.find(GetParam().report), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Probe, MemcheckCatches,
                         testing::Values(ProbeCase{"leak", "definitely lost in loss record"},
                                         ProbeCase{"overread", "Invalid read of size 1"}),
                         [](const auto& info) { return std::string(info.param.fault); });

TEST(Memcheck, CleanProbePasses)
{
    const auto run = underMemcheck(MORVANE_MEMCHECK_PROBE);
    EXPECT_EQ(run.status, 0) << run.out;
}

} // namespace
